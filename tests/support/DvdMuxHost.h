#pragma once
// A host driving the DVD multiplexer through its public interfaces the way an authoring
// application does: pictures and audio frames in time order, cells added at chosen groups of
// pictures, finished cells collected from the event, the VOB from ReceiveData.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/CComponent.h"
#include "platform/RefPtr.h"
#include "qelps/ComPtr.h"
#include "qelps/ConnectionPoint.h"
#include "qelps/Muxer.h"
#include "support/AudioMuxHost.h"

namespace qelps::test {

// An event sink that records every OnFinalizeCell (VOBID, CELLID); optional action inside it.
class CCellSink final : public CComponent, public _IQELDVDMuxerEvents {
 public:
  QELPS_COMPONENT_UNKNOWN()
  HRESULT GetTypeInfoCount(uint32_t* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const OLECHAR* const*, uint32_t, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 uint32_t*) override;

  std::vector<std::pair<int32_t, int32_t>> cells;
  std::vector<DISPID> otherCalls;
  HRESULT answer = S_OK;
  std::function<void()> during;

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CCellSink, _IQELDVDMuxerEvents>(),
                                                 InterfaceEntry<CCellSink, IDispatch>()};
    return LookupInterface(this, kTable, iid);
  }
};

RefPtr<CCellSink> MakeCellSink();
// Advises sink at the multiplexer's connection point; 0 on failure.
uint32_t AdviseSink(IUnknown* muxer, IUnknown* sink);
HRESULT UnadviseSink(IUnknown* muxer, uint32_t cookie);

struct TDvdMuxOptions {
  double frameMs = 40.0;     // picture period of the video input
  double startMs = 0.0;      // time of the first picture
  int cellEveryGops = 0;     // CellAdd before every n-th group of pictures (0: one cell)
  bool stampVideo = true;    // video samples carry times
  // Called after the streams are added, before any data.
  std::function<void(IQELDVDMuxer*)> setup;
  // Called after every ReceiveData.
  std::function<void(IQELDVDMuxer*)> afterReceive;
};

struct TDvdMuxResult {
  std::vector<uint8_t> vob;
  ComPtr<IQELDVDMuxer> mux;
  RefPtr<CCellSink> sink;
};

// Multiplexes the video elementary stream with the audio inputs into a VOB, cell (1, 1) first
// and cells (1, 2), (1, 3), ... at the chosen groups.
TDvdMuxResult MuxDvd(const std::vector<uint8_t>& m2v, const std::vector<TMuxAudioInput>& audio,
                     const TDvdMuxOptions& options = {});

// Appends the bytes of one ReceiveData call.
HRESULT ReceiveInto(IQELDVDMuxer* m, int32_t mode, std::vector<uint8_t>& out);

}  // namespace qelps::test
