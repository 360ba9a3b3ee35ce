#pragma once

#include <cstdint>
#include <utility>

#include "platform/CComponent.h"
#include "platform/CLargeBuffer.h"
#include "qelps/Samples.h"

namespace qelps {

// The ISampleData part shared by every sample class; I is ISampleData or an interface
// derived from it.
template <class I>
class CSampleDataImpl : public CComponent, public I {
 public:
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()

  HRESULT Reset() override {
    Free();
    discontinuity_ = false;
    syncPoint_ = false;
    timePresent_ = false;
    time_ = 0;
    duration_ = 0;
    return S_OK;
  }

  HRESULT Free() override {
    buffer_.Reset();
    bufferSize_ = 0;
    dataSize_ = 0;
    return S_OK;
  }

  // The old bytes are dropped; a failed allocation leaves the sample without a buffer.
  HRESULT Allocate(int32_t size) override {
    if (size < 0) return E_INVALIDARG;
    Free();
    if (size == 0) return S_OK;
    buffer_ = CLargeBuffer::Allocate(static_cast<std::size_t>(size));
    if (!buffer_) return E_OUTOFMEMORY;
    bufferSize_ = size;
    dataSize_ = size;
    return S_OK;
  }

  // Takes over a buffer filled elsewhere (the old bytes are dropped; a multiplexer hands its
  // held pages on this way): its first size bytes are the data.
  void Adopt(CLargeBuffer buffer, int32_t size) noexcept {
    Free();
    buffer_ = std::move(buffer);
    bufferSize_ = buffer_ ? size : 0;
    dataSize_ = bufferSize_;
  }

  HRESULT get_Buffer(uint8_t** data) override { return Answer(data, buffer_.Data()); }
  HRESULT get_BufferSize(int32_t* size) override { return Answer(size, bufferSize_); }
  HRESULT get_DataSize(int32_t* size) override { return Answer(size, dataSize_); }
  HRESULT put_DataSize(int32_t size) override {
    if (size < 0 || size > bufferSize_) return E_INVALIDARG;
    dataSize_ = size;
    return S_OK;
  }
  HRESULT get_Discontinuity(VARIANT_BOOL* value) override { return Answer(value, ToVariantBool(discontinuity_)); }
  HRESULT put_Discontinuity(VARIANT_BOOL value) override {
    discontinuity_ = value != 0;
    return S_OK;
  }
  HRESULT get_TimePresent(VARIANT_BOOL* value) override { return Answer(value, ToVariantBool(timePresent_)); }
  HRESULT get_Time(double* ms) override { return Answer(ms, timePresent_ ? time_ : 0.0); }
  HRESULT put_Time(double ms) override {
    time_ = ms;
    timePresent_ = true;
    return S_OK;
  }
  HRESULT ClearTime() override {
    time_ = 0;
    timePresent_ = false;
    return S_OK;
  }
  HRESULT get_Duration(double* ms) override { return Answer(ms, duration_); }
  HRESULT put_Duration(double ms) override {
    duration_ = ms;
    return S_OK;
  }
  HRESULT get_SyncPoint(VARIANT_BOOL* value) override { return Answer(value, ToVariantBool(syncPoint_)); }
  HRESULT put_SyncPoint(VARIANT_BOOL value) override {
    syncPoint_ = value != 0;
    return S_OK;
  }

 protected:
  template <class T, class U>
  static HRESULT Answer(T* out, U value) noexcept {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
  }

  const uint8_t* Data() const noexcept { return buffer_.Data(); }
  int32_t DataSize() const noexcept { return dataSize_; }

 private:
  CLargeBuffer buffer_;
  int32_t bufferSize_ = 0;
  int32_t dataSize_ = 0;
  bool discontinuity_ = false;
  bool syncPoint_ = false;
  bool timePresent_ = false;
  double time_ = 0;
  double duration_ = 0;
};

}  // namespace qelps
