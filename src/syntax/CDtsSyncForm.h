#pragma once
// The forms a DTS core sync word takes besides 16-bit big-endian (7F FE 80 01): 16-bit
// little-endian, and the 14-bit packings of either byte order, which also carry the first
// bits of the frame header in a fixed pattern. A host names them; the multiplexer takes the
// 16-bit big-endian form only.

#include <cstddef>
#include <cstdint>

namespace qelps {

class CDtsSyncForm {
 public:
  static constexpr size_t kCheckBytes = 6;
  static constexpr uint32_t kLittleEndian16 = 0xFE7F0180;
  static constexpr uint32_t kBigEndian14 = 0x1FFFE800;
  static constexpr uint32_t kLittleEndian14 = 0xFF1F00E8;
  // The 16-bit word after a 14-bit sync: frame type and the top deficit bits (value under mask).
  static constexpr uint16_t kBigEndian14NextMask = 0xFC00, kBigEndian14Next = 0x0400;
  static constexpr uint16_t kLittleEndian14NextMask = 0x00FC, kLittleEndian14Next = 0x0004;

  // True when p opens with a DTS sync word in one of the other forms.
  static bool IsOtherForm(const uint8_t* p, size_t n);
};

}  // namespace qelps
