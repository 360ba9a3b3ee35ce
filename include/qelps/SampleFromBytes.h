#pragma once

// Bytes to media sample: the input a host hands to SendData is a sample holding a copy of some
// bytes and, for the multiplexer, a time in milliseconds. Header only.
//
//   ComPtr<ISampleData> picture;
//   if (Succeeded(QelMakeSample(bytes, 40.0, picture.Out()))) muxer->SendData(0xE000, picture.Get());

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "qelps/AudioFormatBlock.h"
#include "qelps/Factory.h"
#include "qelps/Result.h"
#include "qelps/Samples.h"

namespace qelps {

// Gives sample a buffer of exactly the bytes' size holding a copy of them; sets its time when
// timeMs is given and leaves it as it was otherwise. E_POINTER: null sample; E_INVALIDARG:
// more than 2^31 - 1 bytes; the sample's own results of Allocate and get_Buffer.
inline HRESULT QelFillSample(ISampleData* sample, std::span<const uint8_t> bytes,
                             std::optional<double> timeMs = std::nullopt) noexcept {
  if (!sample) return E_POINTER;
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return E_INVALIDARG;
  HRESULT hr = sample->Allocate(static_cast<int32_t>(bytes.size()));
  if (Failed(hr)) return hr;
  uint8_t* buffer = nullptr;
  hr = sample->get_Buffer(&buffer);
  if (Failed(hr)) return hr;
  if (!bytes.empty()) {
    if (!buffer) return E_FAIL;
    std::memcpy(buffer, bytes.data(), bytes.size());
  }
  if (timeMs) return sample->put_Time(*timeMs);
  return S_OK;
}

// A new sample of this module (CLSID_SampleData) holding the bytes and the time; one reference
// in *out, null on failure. A host that loads the module with dlopen creates the sample through
// the module's class factory and calls QelFillSample instead.
inline HRESULT QelMakeSample(std::span<const uint8_t> bytes, std::optional<double> timeMs,
                             ISampleData** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  ISampleData* sample = nullptr;
  HRESULT hr = QelCreateInstance(CLSID_SampleData, &sample);
  if (Failed(hr)) return hr;
  hr = QelFillSample(sample, bytes, timeMs);
  if (Failed(hr)) {
    sample->Release();
    return hr;
  }
  *out = sample;
  return S_OK;
}

// Audio input of the multiplexer: the format block followed by the audio bytes. The block must
// announce no extra bytes (E_INVALIDARG otherwise); hosts with extra bytes build the buffer
// themselves.
inline HRESULT QelMakeAudioSample(const TAudioFormatBlock& block, std::span<const uint8_t> audio,
                                  std::optional<double> timeMs, ISampleData** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (block.extraSize != 0 || audio.size() > static_cast<std::size_t>(INT32_MAX) - TAudioFormatBlock::kSize)
    return E_INVALIDARG;
  ISampleData* sample = nullptr;
  HRESULT hr = QelCreateInstance(CLSID_SampleData, &sample);
  if (Failed(hr)) return hr;
  hr = sample->Allocate(static_cast<int32_t>(TAudioFormatBlock::kSize + audio.size()));
  uint8_t* buffer = nullptr;
  if (Succeeded(hr)) hr = sample->get_Buffer(&buffer);
  if (Succeeded(hr) && !buffer) hr = E_FAIL;
  if (Succeeded(hr)) {
    block.Write(buffer);
    if (!audio.empty()) std::memcpy(buffer + TAudioFormatBlock::kSize, audio.data(), audio.size());
    if (timeMs) hr = sample->put_Time(*timeMs);
  }
  if (Failed(hr)) {
    sample->Release();
    return hr;
  }
  *out = sample;
  return S_OK;
}

}  // namespace qelps
