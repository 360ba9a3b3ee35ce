#pragma once

#include <cstdint>
#include <optional>

#include "framing/CRawVideoDemuxer.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// The raw video demultiplexer as the engine of the demultiplexer template: one stream, id 0,
// StreamID arguments ignored unless stated, and outputs it has nothing for left untouched
// (null or not).
class CRawVideoEngine : public CRawVideoDemuxer {
 public:
  static constexpr uint16_t kStreamId = 0;

  void ClearStream(uint16_t) { Clear(); }
  // Input after the end is ignored; null pData is the end; the count is never written.
  HRESULT SendData(IUnknown* pData, int32_t* pNewStreamsCount);
  HRESULT ReceiveData(uint16_t, IUnknown** pData);
  HRESULT StreamSettingByID(uint16_t id, IUnknown** pVal);

  int32_t StreamsCount() const noexcept { return 1; }
  uint16_t StreamIDGetAt(int32_t) const noexcept { return kStreamId; }
  std::optional<bool> StreamPresent(uint16_t) const noexcept { return std::nullopt; }
  std::optional<int32_t> StreamMediaTypeByID(uint16_t id) const noexcept;
  bool GetStreamEnabled(uint16_t, bool& enabled) const noexcept {
    enabled = true;
    return true;
  }
  // The one stream cannot be switched off.
  HRESULT PutStreamEnabled(uint16_t, bool) const noexcept { return S_FALSE; }
};

}  // namespace qelps
