/*
 * Builds and parses program stream map packets, whose 16-bit lengths are stored high byte first.
 * The writer fills a fixed 20-byte map and closes it with a CRC over all the bytes before it. The
 * reader checks start code, outer length and CRC before it follows the inner lengths, then passes
 * the entries on. Neither keeps state between calls.
 */
#include "syntax/ProgramStreamMap.h"

#include <vector>

#include "bitstream/Crc32.h"

namespace qelps {

namespace {

constexpr size_t kPrefixBytes = 6;  // start code prefix, map_stream_id, program_stream_map_length
constexpr uint8_t kCurrentVersion0 = 0xE0;  // current_next_indicator 1, reserved 11, version 0
constexpr uint8_t kReservedMarker = 0xFF;   // reserved 7 bits, marker_bit
constexpr size_t kEntryBytes = 4;           // stream_type, elementary_stream_id, info length
constexpr size_t kCrcBytes = 4;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void PutBe16(uint8_t* p, size_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

void WriteSingleStreamMap(uint8_t streamType, uint8_t streamId, uint8_t (&out)[kSingleStreamMapBytes]) {
  size_t i = 0;
  out[i++] = 0x00;
  out[i++] = 0x00;
  out[i++] = 0x01;
  out[i++] = kProgramStreamMapId;
  PutBe16(out + i, kSingleStreamMapBytes - kPrefixBytes);  // program_stream_map_length
  i += 2;
  out[i++] = kCurrentVersion0;
  out[i++] = kReservedMarker;
  PutBe16(out + i, 0);  // program_stream_info_length
  i += 2;
  PutBe16(out + i, kEntryBytes);  // elementary_stream_map_length
  i += 2;
  out[i++] = streamType;
  out[i++] = streamId;
  PutBe16(out + i, 0);  // elementary_stream_info_length
  i += 2;
  // At this point i is 16, so the CRC covers the header and the single entry. It is stored high
  // byte first, which makes the reader's CRC over all 20 bytes come out as 0.
  const uint32_t crc = Crc32Update(0xFFFFFFFFu, out, i);
  for (int shift = 24; shift >= 0; shift -= 8) out[i++] = static_cast<uint8_t>(crc >> shift);
}

bool ReadProgramStreamMap(const uint8_t* data, size_t size,
                          const std::function<void(uint8_t, uint8_t)>& entry) {
  if (!data || size < kPrefixBytes || data[0] != 0 || data[1] != 0 || data[2] != 1 ||
      data[3] != kProgramStreamMapId)
    return false;
  // A map from WriteSingleStreamMap holds 14 here, giving 6 + 14 = 20.
  const size_t total = kPrefixBytes + Be16(data + 4);
  // Fixed fields (4 bytes), the two loop lengths and the CRC.
  if (total > size || total < kPrefixBytes + 2 + 2 + 2 + kCrcBytes) return false;
  if (Crc32Update(0xFFFFFFFFu, data, total) != 0) return false;  // CRC over the whole map is 0
  size_t p = kPrefixBytes + 2;
  const size_t infoLength = Be16(data + p);
  p += 2 + infoLength;
  if (p + 2 > total - kCrcBytes) return false;
  const size_t mapLength = Be16(data + p);
  p += 2;
  const size_t end = p + mapLength;
  if (end > total - kCrcBytes) return false;
  // Entries are collected first, so a bad length in a later one returns false before any callback
  // has run.
  std::vector<std::pair<uint8_t, uint8_t>> found;
  // One to three bytes left over at the end of the loop are ignored, not refused.
  while (p + kEntryBytes <= end) {
    const size_t descriptors = Be16(data + p + 2);
    if (p + kEntryBytes + descriptors > end) return false;
    found.emplace_back(data[p], data[p + 1]);
    p += kEntryBytes + descriptors;
  }
  for (const auto& [type, id] : found) entry(type, id);
  return true;
}

}  // namespace qelps
