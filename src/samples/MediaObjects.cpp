/*
 * Moves bytes between raw memory and sample objects: reads the address and size of a sample's
 * data, fills a newly allocated sample buffer, and writes an audio format block in front of a
 * payload.
 */
#include "samples/MediaObjects.h"

#include <cstring>

namespace qelps {

bool GetSampleBytes(IUnknown* pData, TSampleBytes& out) noexcept {
  // Cleared first, so a failed call leaves no earlier reference or address in out.
  out = TSampleBytes{};
  RefPtr<ISampleData> sample = QueryAs<ISampleData>(pData);
  if (!sample) return false;
  int32_t size = 0;
  uint8_t* data = nullptr;
  if (Failed(sample->get_DataSize(&size)) || Failed(sample->get_Buffer(&data))) return false;
  out.sample = std::move(sample);
  out.data = data;
  // A sample without a buffer still succeeds, with size forced to 0 so that it agrees with the
  // null address.
  out.size = data ? size : 0;
  return true;
}

HRESULT FillSampleBuffer(ISampleData* sample, int32_t size, const uint8_t* data) noexcept {
  HRESULT hr = sample->Allocate(size);
  if (Failed(hr)) return hr;
  if (data && size > 0) {
    uint8_t* buffer = nullptr;
    hr = sample->get_Buffer(&buffer);
    if (Failed(hr)) return hr;
    if (!buffer) return E_FAIL;
    std::memcpy(buffer, data, static_cast<std::size_t>(size));
  }
  return S_OK;
}

uint8_t* WriteAudioFormatBlock(uint8_t* buffer, const TAudioFormatBlock& block, const uint8_t* extra) noexcept {
  block.Write(buffer);
  // Missing extra bytes are zeroed, so the block carries no leftover buffer contents.
  if (block.extraSize) {
    if (extra)
      std::memcpy(buffer + TAudioFormatBlock::kSize, extra, block.extraSize);
    else
      std::memset(buffer + TAudioFormatBlock::kSize, 0, block.extraSize);
  }
  return buffer + block.PayloadOffset();
}

}  // namespace qelps
