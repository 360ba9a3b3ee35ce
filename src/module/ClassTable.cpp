/*
 * Holds the constant table of creatable classes and creates objects from its rows. A CLSID is
 * found by linear search, and the row supplies the creator function, which is called once the
 * output pointer and the aggregation rule have been checked. Lookup and creation are separate, so
 * a caller that already holds a row can create from it directly. The rows have static storage, so
 * pointers and spans handed out stay valid without a lock.
 */
#include "module/ClassTable.h"

#include <new>

#include "module/CQELDVDMuxer.h"
#include "module/CQELPSDemuxer.h"
#include "module/CQELPSMuxer.h"
#include "module/CQELm2vDemuxer.h"
#include "module/TypeLibraryInterfaces.h"
#include "navdata/CQELDVDButtonInfo.h"
#include "navdata/CQELDVDDSIPacket.h"
#include "navdata/CQELDVDHighlightPacket.h"
#include "navdata/CQELDVDPCIPacket.h"
#include "navdata/CQELDVDRDIPacket.h"
#include "qelps/Demuxer.h"
#include "qelps/Factory.h"
#include "qelps/Muxer.h"
#include "qelps/Samples.h"
#include "samples/AudioProbe.h"
#include "samples/SampleClasses.h"

namespace qelps {

namespace {

// One line per class.
constexpr TClassEntry kClasses[] = {
    {&CLSID_SampleData, &CreateSampleData, "SampleData", nullptr, nullptr, nullptr},
    {&CLSID_CompressedVideoSample, &CreateCompressedVideoSample, "CompressedVideoSample", nullptr, nullptr, nullptr},
    {&CLSID_CompressedAudioSample, &CreateCompressedAudioSample, "CompressedAudioSample", nullptr, nullptr, nullptr},
    {&CLSID_VideoFormatInfo, &CreateVideoFormatInfo, "VideoFormatInfo", nullptr, nullptr, nullptr},
    {&CLSID_AudioFormatInfo, &CreateAudioFormatInfo, "AudioFormatInfo", nullptr, nullptr, nullptr},
    {&CLSID_AudioProbe, &CreateAudioProbe, "AudioProbe", nullptr, nullptr, nullptr},
    {&CLSID_QELPSMuxer, &CreateQELPSMuxer, "CQELPSMuxer", "QELPSCore3.QELPSMuxer.1", "CQELPSMuxer Object",
     &kCoQELPSMuxer},
    {&CLSID_QELDVDMuxer, &CreateQELDVDMuxer, "CQELDVDMuxer", "QELPSCore3.QELDVDMuxer.1", "CQELDVDMuxer Object",
     &kCoQELDVDMuxer},
    {&CLSID_QELm2vDemuxer, &CreateQELm2vDemuxer, "CQELm2vDemuxer", "QELPSCore3.QELm2vDemuxer.1",
     "CQELm2vDemuxer Object", &kCoQELm2vDemuxer},
    {&CLSID_QELPSDemuxer, &CreateQELPSDemuxer, "CQELPSDemuxer", "QELPSCore3.QELPSDemuxer.1", "CQELPSDemuxer Object",
     &kCoQELPSDemuxer},
    {&CLSID_QELDVDButtonInfo, &nav::CreateQELDVDButtonInfo, "CQELDVDButtonInfo", "QELPSCore3.QELDVDButtonInfo.1",
     "CQELDVDButtonInfo Object", &kCoQELDVDButtonInfo},
    {&CLSID_QELDVDHighlightPacket, &nav::CreateQELDVDHighlightPacket, "CQELDVDHighlightPacket",
     "QELPSCore3.QELDVDHighlightPacket.1", "CQELDVDHighlightPacket Object", &kCoQELDVDHighlightPacket},
    {&CLSID_QELDVDPCIPacket, &nav::CreateQELDVDPCIPacket, "CQELDVDPCIPacket", "QELPSCore3.QELDVDPCIPacket.1",
     "CQELDVDPCIPacket Object", &kCoQELDVDPCIPacket},
    {&CLSID_QELDVDDSIPacket, &nav::CreateQELDVDDSIPacket, "CQELDVDDSIPacket", "QELPSCore3.QELDVDDSIPacket.1",
     "CQELDVDDSIPacket Object", &kCoQELDVDDSIPacket},
    {&CLSID_QELDVDRDIPacket, &nav::CreateQELDVDRDIPacket, "CQELDVDRDIPacket", "QELPSCore3.QELDVDRDIPacket.1",
     "CQELDVDRDIPacket Object", &kCoQELDVDRDIPacket},
};

}  // namespace

// The row order is visible to callers: QelGetClassDescription uses its index argument as a
// position in this span.
std::span<const TClassEntry> ClassTable() noexcept { return kClasses; }

const TClassEntry* FindClass(const CLSID& clsid) noexcept {
  for (const TClassEntry& e : kClasses)
    if (*e.clsid == clsid) return &e;
  // Callers turn the null into their own result, such as CLASS_E_CLASSNOTAVAILABLE in
  // QelCreateInstance.
  return nullptr;
}

HRESULT CreateClassInstance(const TClassEntry& entry, IUnknown* outer, const IID& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Under COM aggregation the outer object must receive the inner object's own IUnknown, so with
  // an outer object a request for another interface is refused before anything is created.
  if (outer && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  // The function is noexcept, so a bad_alloc that left the creator uncaught would end the process.
  try {
    return entry.create(outer, iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT QelCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) noexcept {
  // Checked and cleared here as well as in CreateClassInstance, because an unknown class returns
  // before that call.
  if (!out) return E_POINTER;
  *out = nullptr;
  const TClassEntry* entry = FindClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
  return CreateClassInstance(*entry, outer, iid, out);
}

}  // namespace qelps
