#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qelps {

// CRC-32 taken most significant bit first, polynomial 0x04C11DB7, as MPEG system streams use
// it (ISO/IEC 13818-1 Annex A): start value 0xFFFFFFFF, no reflection, no final inversion.
inline constexpr uint32_t kCrc32Polynomial = 0x04C11DB7u;

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i << 24;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrc32Polynomial : crc << 1;
    }
    table[i] = crc;
  }
  return table;
}

inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

constexpr uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t count) noexcept {
  for (size_t i = 0; i < count; ++i) {
    crc = (crc << 8) ^ kCrc32Table[((crc >> 24) ^ data[i]) & 0xFFu];
  }
  return crc;
}

}  // namespace qelps
