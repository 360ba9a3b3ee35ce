#pragma once

#include <cstdint>

#include "platform/RefPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"
#include "samples/TAudioFormatBlock.h"

namespace qelps {

// What the stream objects do with media sample objects, in one place.

// Creates a media sample object by class identifier; any failure is QEL_E_SAMPLE_CREATE
// (out stays null).
template <class I>
HRESULT CreateMediaObject(const CLSID& clsid, RefPtr<I>& out) noexcept {
  const HRESULT hr = QelCreateInstance(clsid, nullptr, I::Iid(), out.OutVoid());
  return Failed(hr) ? QEL_E_SAMPLE_CREATE : S_OK;
}

// The bytes of a sample handed in by the host: its data size and buffer address, read
// through ISampleData. The reference in `sample` keeps the bytes alive.
struct TSampleBytes {
  RefPtr<ISampleData> sample;
  const uint8_t* data = nullptr;
  int32_t size = 0;
};

// False when pData is null or offers no ISampleData; data may still be null (no buffer).
bool GetSampleBytes(IUnknown* pData, TSampleBytes& out) noexcept;

// Creates a sample of class clsid (ISampleData or a derived class) with a buffer of size
// bytes, data size = size, the first size bytes copied from data (when not null).
// QEL_E_SAMPLE_CREATE when the object cannot be created; the allocation's code
// (E_OUTOFMEMORY) when its buffer cannot be.
template <class I>
HRESULT CreateSampleWithBuffer(const CLSID& clsid, int32_t size, const uint8_t* data, RefPtr<I>& out) noexcept;

// Writes the format block, then extraSize extra bytes, at the start of a sample buffer that
// holds at least block.PayloadOffset() bytes; answers the payload address behind them.
uint8_t* WriteAudioFormatBlock(uint8_t* buffer, const TAudioFormatBlock& block, const uint8_t* extra) noexcept;

// ---------------------------------------------------------------------------------------------

HRESULT FillSampleBuffer(ISampleData* sample, int32_t size, const uint8_t* data) noexcept;

template <class I>
HRESULT CreateSampleWithBuffer(const CLSID& clsid, int32_t size, const uint8_t* data, RefPtr<I>& out) noexcept {
  RefPtr<I> sample;
  HRESULT hr = CreateMediaObject(clsid, sample);
  if (Failed(hr)) return hr;
  hr = FillSampleBuffer(sample.Get(), size, data);
  if (Failed(hr)) return hr;
  out = std::move(sample);
  return S_OK;
}

}  // namespace qelps
