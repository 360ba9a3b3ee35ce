#include "module/ClassTable.h"

#include <new>

#include "module/CQELDVDMuxer.h"
#include "module/CQELPSDemuxer.h"
#include "module/CQELPSMuxer.h"
#include "module/CQELm2vDemuxer.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/AudioProbe.h"
#include "samples/SampleClasses.h"

namespace qelps {

namespace {

// One line per class.
constexpr TClassEntry kClasses[] = {
    {&CLSID_SampleData, &CreateSampleData, "SampleData"},
    {&CLSID_CompressedVideoSample, &CreateCompressedVideoSample, "CompressedVideoSample"},
    {&CLSID_CompressedAudioSample, &CreateCompressedAudioSample, "CompressedAudioSample"},
    {&CLSID_VideoFormatInfo, &CreateVideoFormatInfo, "VideoFormatInfo"},
    {&CLSID_AudioFormatInfo, &CreateAudioFormatInfo, "AudioFormatInfo"},
    {&CLSID_AudioProbe, &CreateAudioProbe, "AudioProbe"},
    {&CLSID_QELPSMuxer, &CreateQELPSMuxer, "CQELPSMuxer"},
    {&CLSID_QELDVDMuxer, &CreateQELDVDMuxer, "CQELDVDMuxer"},
    {&CLSID_QELPSDemuxer, &CreateQELPSDemuxer, "CQELPSDemuxer"},
    {&CLSID_QELm2vDemuxer, &CreateQELm2vDemuxer, "CQELm2vDemuxer"},
};

}  // namespace

std::span<const TClassEntry> ClassTable() noexcept { return kClasses; }

const TClassEntry* FindClass(const CLSID& clsid) noexcept {
  for (const TClassEntry& e : kClasses)
    if (*e.clsid == clsid) return &e;
  return nullptr;
}

HRESULT QelCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  const TClassEntry* entry = FindClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  try {
    return entry->create(outer, iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace qelps
