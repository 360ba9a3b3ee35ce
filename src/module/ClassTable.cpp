#include "module/ClassTable.h"

#include <new>

#include "module/CQELPSDemuxer.h"
#include "module/CQELPSMuxer.h"
#include "module/CQELm2vDemuxer.h"
#include "navdata/CQELDVDButtonInfo.h"
#include "navdata/CQELDVDDSIPacket.h"
#include "navdata/CQELDVDHighlightPacket.h"
#include "navdata/CQELDVDPCIPacket.h"
#include "navdata/CQELDVDRDIPacket.h"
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
    {&CLSID_QELPSDemuxer, &CreateQELPSDemuxer, "CQELPSDemuxer"},
    {&CLSID_QELm2vDemuxer, &CreateQELm2vDemuxer, "CQELm2vDemuxer"},
    {&CLSID_QELDVDButtonInfo, &nav::CreateQELDVDButtonInfo, "CQELDVDButtonInfo"},
    {&CLSID_QELDVDHighlightPacket, &nav::CreateQELDVDHighlightPacket, "CQELDVDHighlightPacket"},
    {&CLSID_QELDVDPCIPacket, &nav::CreateQELDVDPCIPacket, "CQELDVDPCIPacket"},
    {&CLSID_QELDVDDSIPacket, &nav::CreateQELDVDDSIPacket, "CQELDVDDSIPacket"},
    {&CLSID_QELDVDRDIPacket, &nav::CreateQELDVDRDIPacket, "CQELDVDRDIPacket"},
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
