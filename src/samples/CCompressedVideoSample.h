/*
 * Adds a FourCC and a picture type to the shared sample base, which keeps the buffer, sizes,
 * timing and flags.
 */
#pragma once

#include "samples/CSampleDataImpl.h"

namespace qelps {

// One coded picture with its FourCC and picture coding type.
class CCompressedVideoSample final : public CSampleDataImpl<ICompressedVideoSample> {
 public:
  HRESULT get_FourCC(int32_t* fourcc) override { return Answer(fourcc, fourcc_); }
  HRESULT put_FourCC(int32_t fourcc) override {
    fourcc_ = fourcc;
    return S_OK;
  }
  // Worked out from the picture type on each call, so there is no second flag to keep in step:
  // type 1 answers true, 0 or 2 false.
  HRESULT get_KeyFrame(VARIANT_BOOL* value) override { return Answer(value, ToVariantBool(pictureType_ == kIPicture)); }
  HRESULT get_PictureType(int32_t* type) override { return Answer(type, pictureType_); }
  HRESULT put_PictureType(int32_t type) override {
    pictureType_ = type;
    return S_OK;
  }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CCompressedVideoSample, ICompressedVideoSample>(),
        InterfaceEntry<CCompressedVideoSample, ISampleData>(),
        InterfaceEntry<CCompressedVideoSample, IDispatch>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  static constexpr int32_t kIPicture = 1;
  // The inherited Reset leaves both fields alone, so they hold until the next put.
  int32_t fourcc_ = 0;
  int32_t pictureType_ = 0;
};

}  // namespace qelps
