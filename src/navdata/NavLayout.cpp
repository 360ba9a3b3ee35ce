/*
 * Moves values between navigation packets and objects according to tables of TNavField, and
 * converts cell times. Packets are treated as bit strings with the highest bit of each byte first;
 * single-field functions check their own bounds, while ReadLayout and WriteLayout check the whole
 * layout once and then use the unchecked bit helpers. A sink or source object stands between the
 * layout walk and the stored values. To build a packet, initialise it first, then write the
 * layout, since fields the source does not supply keep the bits already there.
 */
#include "navdata/NavLayout.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qelps::nav {

namespace {

// The sum is made in 64 bits so that a large bit position cannot wrap round and pass the test.
// With one byte, 3 bits at bit 6 need 9 bits and are refused.
bool Fits(std::size_t packetSize, uint32_t bit, uint32_t bits) noexcept {
  return uint64_t(bit) + bits <= uint64_t(packetSize) * 8;
}

// Collects up to eight bits a turn, cutting at byte borders. Reading 4 bits at bit 6 of 02 40
// takes 10 from the first byte and 01 from the second, giving 1001, or 9. There is no bounds
// check, so the caller must have made one.
uint32_t ReadBitsAt(std::span<const uint8_t> packet, uint32_t bit, uint32_t bits) noexcept {
  uint64_t value = 0;
  uint32_t taken = 0;
  while (taken < bits) {
    const uint32_t at = bit + taken;
    const uint32_t inByte = at & 7;
    const uint32_t n = std::min(8 - inByte, bits - taken);
    const uint32_t byte = packet[at >> 3];
    value = value << n | ((byte >> (8 - inByte - n)) & ((1u << n) - 1));
    taken += n;
  }
  return static_cast<uint32_t>(value);
}

// Reverse of ReadBitsAt: the highest remaining bits go first, and the mask keeps neighbouring
// fields in a shared byte. Writing 9 in 4 bits at bit 6 puts 10 at the end of one byte and 01 at
// the start of the next. Value bits above the field width are dropped.
void WriteBitsAt(std::span<uint8_t> packet, uint32_t bit, uint32_t bits, uint32_t value) noexcept {
  uint32_t left = bits;
  while (left > 0) {
    const uint32_t at = bit + (bits - left);
    const uint32_t inByte = at & 7;
    const uint32_t n = std::min(8 - inByte, left);
    const uint32_t shift = 8 - inByte - n;
    const uint32_t mask = ((1u << n) - 1) << shift;
    const uint32_t part = static_cast<uint32_t>((uint64_t(value) >> (left - n)) & ((1u << n) - 1));
    uint8_t& byte = packet[at >> 3];
    byte = static_cast<uint8_t>((byte & ~mask) | (part << shift));
    left -= n;
  }
}

bool InitPacket(std::span<uint8_t> packet, int32_t size, uint8_t subStreamId) noexcept {
  if (packet.size() < static_cast<std::size_t>(size)) return false;
  // Only the first size bytes are cleared; a longer buffer keeps its tail.
  std::fill(packet.begin(), packet.begin() + size, uint8_t{0});
  std::memcpy(packet.data(), kNavStartCode, sizeof kNavStartCode);
  // The length counts from the sub-stream id to the packet's end and is stored high byte first:
  // 980 (0x03D4) becomes 03 D4.
  const uint32_t length = static_cast<uint32_t>(size - kNavSubStreamOffset);
  packet[kNavLengthOffset] = static_cast<uint8_t>(length >> 8);
  packet[kNavLengthOffset + 1] = static_cast<uint8_t>(length);
  packet[kNavSubStreamOffset] = subStreamId;
  return true;
}

// Packs two decimal digits, one in each half byte: 59 becomes 0x59. Hundreds are lost, so 123
// becomes 0x23.
uint8_t Bcd(uint32_t v) noexcept { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }
uint8_t FromBcd(uint8_t v) noexcept { return static_cast<uint8_t>((v >> 4) * 10 + (v & 0x0F)); }

}  // namespace

// Bytes needed to hold the furthest field, rounded up: an end at bit 17 needs 3 bytes. Fields may
// be in any order, and an empty layout needs 0.
uint32_t LayoutEnd(std::span<const TNavField> layout) noexcept {
  uint32_t end = 0;
  for (const TNavField& f : layout) end = std::max(end, f.EndBit());
  return (end + 7) / 8;
}

// Returns 0 for a bad index, a field wider than 32 bits or a short packet, which a caller cannot
// tell from a stored 0.
uint32_t ReadField(std::span<const uint8_t> packet, const TNavField& field, int32_t i, int32_t j) noexcept {
  if (!field.InRange(i, j) || field.bits > 32) return 0;
  const uint32_t bit = field.BitAt(i, j);
  if (!Fits(packet.size(), bit, field.bits)) return 0;
  return ReadBitsAt(packet, bit, field.bits);
}

bool WriteField(std::span<uint8_t> packet, const TNavField& field, uint32_t value, int32_t i, int32_t j) noexcept {
  if (!field.InRange(i, j) || field.bits > 32) return false;
  const uint32_t bit = field.BitAt(i, j);
  if (!Fits(packet.size(), bit, field.bits)) return false;
  WriteBitsAt(packet, bit, field.bits, value);
  return true;
}

// The result is a view into the packet, not a copy, so it lasts only as long as the packet's
// memory. It is empty if the entry is not a byte field, does not start on a byte border or does
// not fit.
std::span<const uint8_t> FieldBytes(std::span<const uint8_t> packet, const TNavField& field, int32_t i) noexcept {
  if (!field.InRange(i) || field.kind != ENavFieldKind::Bytes) return {};
  const uint32_t bit = field.BitAt(i);
  if (bit % 8 != 0 || !Fits(packet.size(), bit, field.bits)) return {};
  return packet.subspan(bit / 8, field.bits / 8);
}

bool WriteFieldBytes(std::span<uint8_t> packet, const TNavField& field, std::span<const uint8_t> bytes,
                     int32_t i) noexcept {
  if (!field.InRange(i) || field.kind != ENavFieldKind::Bytes) return false;
  const uint32_t bit = field.BitAt(i);
  if (bit % 8 != 0 || !Fits(packet.size(), bit, field.bits)) return false;
  const std::span<uint8_t> entry = packet.subspan(bit / 8, field.bits / 8);
  const std::size_t n = std::min(entry.size(), bytes.size());
  // An empty input span may have a null data pointer, which memcpy must not be given.
  if (n) std::memcpy(entry.data(), bytes.data(), n);
  // Short input is padded with zeros, so no old bytes remain: 5 bytes in a 32-byte entry leave 27
  // zeros. Longer input is cut to the entry.
  std::fill(entry.begin() + static_cast<std::ptrdiff_t>(n), entry.end(), uint8_t{0});
  return true;
}

bool ReadLayout(std::span<const uint8_t> packet, std::span<const TNavField> layout, INavFieldAccess& sink) {
  // This one check covers each read below, so a short packet is refused before the sink has
  // received anything.
  if (packet.size() < LayoutEnd(layout)) return false;
  for (const TNavField& f : layout) {
    for (int32_t i = 0; i < f.count; ++i) {
      if (f.kind == ENavFieldKind::Bytes) {
        sink.PutBytes(f, i, FieldBytes(packet, f, i));
        continue;
      }
      for (int32_t j = 0; j < f.count2; ++j) sink.Put(f, i, j, ReadBitsAt(packet, f.BitAt(i, j), f.bits));
    }
  }
  return true;
}

bool WriteLayout(std::span<uint8_t> packet, std::span<const TNavField> layout, INavFieldAccess& source) {
  if (packet.size() < LayoutEnd(layout)) return false;
  // One buffer serves all byte entries and caps what a source can supply for each at 2048 bytes.
  // Bytes left from an earlier entry are not written, because only the reported count, limited to
  // size, is passed on.
  std::array<uint8_t, 2048> bytes{};
  for (const TNavField& f : layout) {
    for (int32_t i = 0; i < f.count; ++i) {
      if (f.kind == ENavFieldKind::Bytes) {
        const std::size_t size = std::min<std::size_t>(f.bits / 8, bytes.size());
        uint32_t count = 0;
        if (source.GetBytes(f, i, std::span<uint8_t>(bytes.data(), size), count))
          WriteFieldBytes(packet, f, std::span<const uint8_t>(bytes.data(), std::min<std::size_t>(count, size)), i);
        continue;
      }
      for (int32_t j = 0; j < f.count2; ++j) {
        uint32_t value = 0;
        // When the source declines a value, the packet's present bits stay, and the function still
        // returns true.
        if (source.Get(f, i, j, value)) WriteBitsAt(packet, f.BitAt(i, j), f.bits, value);
      }
    }
  }
  return true;
}

bool InitPciPacket(std::span<uint8_t> packet) noexcept {
  return InitPacket(packet, kPciPacketSize, kPciSubStreamId);
}

bool InitDsiPacket(std::span<uint8_t> packet) noexcept {
  if (!InitPacket(packet, kDsiPacketSize, kDsiSubStreamId)) return false;
  for (int32_t k = 0; k < kNavSearchSteps; ++k) {
    // The zero fill from InitPacket is replaced in both search tables, so each step starts as
    // kSearchOffsetNone instead of offset 0.
    WriteField(packet, dsi::NextVOBUOffset, kSearchOffsetNone, k);
    WriteField(packet, dsi::PrevVOBUOffset, kSearchOffsetNone, k);
  }
  return true;
}

// Packs hours, minutes, seconds and frames as BCD from the high byte down, so 1:02:03 starts 01 02
// 03. The last byte shares its bits between frames and rate flag, hence the mask. A rate other
// than 30 is written as 25.
uint32_t EncodeCellTime(const TCellTime& time) noexcept {
  const uint8_t rate = time.rate == 30 ? kCellTimeRate30 : kCellTimeRate25;
  return uint32_t(Bcd(time.hours)) << 24 | uint32_t(Bcd(time.minutes)) << 16 | uint32_t(Bcd(time.seconds)) << 8 |
         uint32_t(Bcd(time.frames) & ~kCellTimeRateMask & 0xFF) | rate;
}

TCellTime DecodeCellTime(uint32_t value) noexcept {
  TCellTime t;
  t.hours = FromBcd(static_cast<uint8_t>(value >> 24));
  t.minutes = FromBcd(static_cast<uint8_t>(value >> 16));
  t.seconds = FromBcd(static_cast<uint8_t>(value >> 8));
  const uint8_t last = static_cast<uint8_t>(value);
  t.frames = FromBcd(static_cast<uint8_t>(last & ~kCellTimeRateMask));
  const uint8_t flag = last & kCellTimeRateMask;
  // An unknown flag gives rate 0, which CellTimeSeconds tests before it divides.
  t.rate = flag == kCellTimeRate30 ? 30 : flag == kCellTimeRate25 ? 25 : 0;
  return t;
}

uint32_t CellTimeOfFrames(uint64_t frames, double framesPerSecond) noexcept {
  // The range test keeps the cast defined; NaN, negative and huge rates fall through to 25, as
  // does a rate below 1, which truncates to 0.
  uint32_t r = framesPerSecond > 0 && framesPerSecond < 1000 ? static_cast<uint32_t>(framesPerSecond) : 0;
  if (r == 0) r = 25;
  // Truncation turns 29.97 into 29 and 23.976 into 23, so both are raised by one. This must
  // precede the next line, which then takes 24 to 30.
  if (r == 23 || r == 29) ++r;
  if (r == 24) r = 30;
  const uint64_t t = frames / r;
  const uint32_t f = static_cast<uint32_t>(frames % r);
  const uint8_t flag = r == 30 ? kCellTimeRate30 : kCellTimeRate25;
  // For 92510 frames at 25, t is 3700 and f is 10, giving 1:01:40 and 10 frames, with 01 01 40 in
  // the upper bytes.
  return uint32_t(Bcd(static_cast<uint32_t>(t / 3600) & 0xFF)) << 24 | uint32_t(Bcd(static_cast<uint32_t>(t / 60 % 60))) << 16 |
         uint32_t(Bcd(static_cast<uint32_t>(t % 60))) << 8 | uint32_t(uint8_t(Bcd(f) | flag));
}

double CellTimeSeconds(uint32_t value) noexcept {
  const TCellTime t = DecodeCellTime(value);
  const double seconds = t.hours * 3600.0 + t.minutes * 60.0 + t.seconds;
  // Frames count as fractions of the nominal rate: 1:01:40 with 10 frames at 25 gives 3700.4.
  // Without a known rate they are ignored.
  return t.rate ? seconds + double(t.frames) / t.rate : seconds;
}

}  // namespace qelps::nav
