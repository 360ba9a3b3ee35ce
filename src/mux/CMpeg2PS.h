/*
 * Declares the MPEG-2 variant of the program stream writer, which the multiplexer drives through
 * the CPSSpecific interface.
 */
#pragma once
// ISO/IEC 13818-1 program stream writer.

#include "mux/CPSSpecific.h"
#include "syntax/CPackHeader.h"

namespace qelps {

class CMpeg2PS final : public CPSSpecific {
 public:
  // PackHeader fills out[0] to out[13], so this has to equal 14.
  static constexpr int kPackHeaderSize = CPackHeader::kMpeg2Bytes;
  static constexpr int kRateOverhead = 36;  // per-pack bytes assumed by SetRate

  CMpeg2PS();
  int SystemHeader(uint8_t* out, int videoBound, int audioBound, bool withPrivate) const override;
  int PackHeader(uint8_t* out, int64_t scr) const override;
  // A pts or dts of -1 means the timestamp is absent.
  int PesHeader(uint8_t* out, uint16_t streamId, uint16_t pstdSize, uint16_t pstdScale, int64_t pts,
                int64_t dts) const override;
  int Padding(uint8_t* out, int n) const override;
  int64_t SetRate(int32_t bytesPerSecond) override;
  // Expects a header already finished by PesHeader and returns its new length.
  int StuffPesHeader(uint8_t* header, int len, int n) const override;
  int PackHeaderSize() const override { return kPackHeaderSize; }
  bool IsMpeg2() const override { return true; }
};

}  // namespace qelps
