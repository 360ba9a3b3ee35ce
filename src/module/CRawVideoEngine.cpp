/*
 * Fits the raw video demultiplexer to the calls of the demultiplexer template, unwrapping input
 * samples to bytes and answering for the single stream.
 */
#include "module/CRawVideoEngine.h"

#include "qelps/Demuxer.h"
#include "samples/MediaObjects.h"

namespace qelps {

HRESULT CRawVideoEngine::SendData(IUnknown* pData, int32_t*) {
  // Tested first, so after the end neither more data nor a second null reaches the base class.
  if (Ended()) return S_OK;
  if (!pData) {
    EndOfInput();
    return S_OK;
  }
  // A sample that offers no ISampleData adds nothing.
  TSampleBytes bytes;
  if (!GetSampleBytes(pData, bytes)) return S_OK;
  return Append(bytes.data, bytes.size);
}

HRESULT CRawVideoEngine::ReceiveData(uint16_t, IUnknown** pData) {
  if (!pData) return E_POINTER;
  return CRawVideoDemuxer::ReceiveData(pData);
}

HRESULT CRawVideoEngine::StreamSettingByID(uint16_t id, IUnknown** pVal) {
  if (id != kStreamId) return S_OK;
  if (!pVal) return E_POINTER;
  return GetSetting(pVal);
}

std::optional<int32_t> CRawVideoEngine::StreamMediaTypeByID(uint16_t id) const noexcept {
  if (id != kStreamId) return std::nullopt;
  return kDemuxMediaTypeVideo;
}

}  // namespace qelps
