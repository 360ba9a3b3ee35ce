// Navigation packet layouts against packets built by hand: every field's place is written
// down here a second time, from the byte tables of the DVD navigation packets, so a field the
// layout puts one bit off shows up.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "navdata/NavLayout.h"

namespace qelps::nav {
namespace {

// Sets `bits` bits at byte `offset`, bit `bit` (0 = most significant) of a hand-built packet.
void HandPut(std::vector<uint8_t>& p, uint32_t offset, uint32_t bit, uint32_t bits, uint32_t value) {
  // Bits are taken from the most significant side, and zero bits are cleared as well as ones set,
  // so the result does not depend on what the packet held before. Offset 150, bit 6, 10 bits
  // covers bits 1206 to 1215: the low two bits of byte 150 and the whole of byte 151.
  for (uint32_t k = 0; k < bits; ++k) {
    const uint32_t at = offset * 8 + bit + k;
    const uint8_t mask = uint8_t(0x80u >> (at % 8));
    // The first bit taken is value bit bits - 1, so anything above the field's width is dropped.
    // The width must stay between 1 and 32, since a larger shift of a 32-bit value is undefined.
    if ((value >> (bits - 1 - k)) & 1)
      p[at / 8] |= mask;
    else
      p[at / 8] &= uint8_t(~mask);
  }
}

// A row pairs a field and its indices with the position written by hand. i and j stay 0 where a
// field has no second entry, and bit counts from the most significant bit of byte offset, the way
// HandPut takes it.
struct TPlace {
  const char* name;
  const TNavField* field;
  int32_t i, j;
  uint32_t offset, bit, bits;  // where the field is, by hand
};

// Indexed fields are sampled at their ends, which fixes the stride between entries. Buttons are 18
// bytes apart, so button 35 starts at 149 + 35 * 18 = 779 and its last byte in use is 788. Audio
// gaps step by 16 bytes per stream and angle entries by 6. Forward search steps run downwards,
// step i at 245 + 4 * (18 - i), while backward steps run upwards from 329.
const TPlace kPlaces[] = {
    // PCI
    {"PCI LBA", &pci::LBA, 0, 0, 7, 0, 32},
    {"PCI APSFlags", &pci::APSFlags, 0, 0, 11, 0, 16},
    {"PCI UserOperationsFlags", &pci::UserOperationsFlags, 0, 0, 15, 0, 32},
    {"PCI VOBUStartPTS", &pci::VOBUStartPTS, 0, 0, 19, 0, 32},
    {"PCI VOBUEndPTS", &pci::VOBUEndPTS, 0, 0, 23, 0, 32},
    {"PCI VOBUEndSeqPTS", &pci::VOBUEndSeqPTS, 0, 0, 27, 0, 32},
    {"PCI CellTime", &pci::CellTime, 0, 0, 31, 0, 32},
    {"PCI angle 0", &pci::NonSeamlessAngleRelativeOffset, 0, 0, 67, 0, 32},
    {"PCI angle 8", &pci::NonSeamlessAngleRelativeOffset, 8, 0, 99, 0, 32},
    {"HighlightStatus", &pci::HighlightStatus, 0, 0, 103, 0, 16},
    {"HighlightStartPTS", &pci::HighlightStartPTS, 0, 0, 105, 0, 32},
    {"HighlightEndPTS", &pci::HighlightEndPTS, 0, 0, 109, 0, 32},
    {"ButtonSelectionEndPTS", &pci::ButtonSelectionEndPTS, 0, 0, 113, 0, 32},
    {"ButtonsGroupCount", &pci::ButtonsGroupCount, 0, 0, 117, 2, 2},
    {"group 1 type", &pci::ButtonGroupType, 0, 0, 117, 5, 3},
    {"group 2 type", &pci::ButtonGroupType, 1, 0, 118, 1, 3},
    {"group 3 type", &pci::ButtonGroupType, 2, 0, 118, 5, 3},
    {"StartButtonNumber", &pci::StartButtonNumber, 0, 0, 119, 0, 8},
    {"ButtonsCount", &pci::ButtonsCount, 0, 0, 120, 0, 8},
    {"NumSelectedButtonsCount", &pci::NumSelectedButtonsCount, 0, 0, 121, 0, 8},
    {"ForceSelectButtonNumber", &pci::ForceSelectButtonNumber, 0, 0, 123, 0, 8},
    {"ForceActionButtonNumber", &pci::ForceActionButtonNumber, 0, 0, 124, 0, 8},
    {"selection color 0/0", &pci::SelectionColor, 0, 0, 125, 0, 4},
    {"selection color 0/3", &pci::SelectionColor, 0, 3, 126, 4, 4},
    {"selection contrast 1/2", &pci::SelectionContr, 1, 2, 136, 0, 4},
    {"action color 2/1", &pci::ActionColor, 2, 1, 145, 4, 4},
    {"action contrast 2/3", &pci::ActionContr, 2, 3, 148, 4, 4},
    {"button 0 color table", &pci::ButtonColorTable, 0, 0, 149, 0, 2},
    {"button 0 start x", &pci::ButtonStartX, 0, 0, 149, 2, 10},
    {"button 0 end x", &pci::ButtonEndX, 0, 0, 150, 6, 10},
    {"button 0 auto action", &pci::ButtonAutoAction, 0, 0, 152, 0, 2},
    {"button 0 start y", &pci::ButtonStartY, 0, 0, 152, 2, 10},
    {"button 0 end y", &pci::ButtonEndY, 0, 0, 153, 6, 10},
    {"button 0 up", &pci::ButtonUp, 0, 0, 155, 2, 6},
    {"button 0 down", &pci::ButtonDown, 0, 0, 156, 2, 6},
    {"button 0 left", &pci::ButtonLeft, 0, 0, 157, 2, 6},
    {"button 0 right", &pci::ButtonRight, 0, 0, 158, 2, 6},
    {"button 1 start x", &pci::ButtonStartX, 1, 0, 167, 2, 10},
    {"button 35 right", &pci::ButtonRight, 35, 0, 788, 2, 6},
    // DSI
    {"DSI SCR", &dsi::SCR, 0, 0, 7, 0, 32},
    {"DSI LBA", &dsi::LBA, 0, 0, 11, 0, 32},
    {"VOBUSize", &dsi::VOBUSize, 0, 0, 15, 0, 32},
    {"Ref1EndBlock", &dsi::Ref1EndBlock, 0, 0, 19, 0, 32},
    {"Ref2EndBlock", &dsi::Ref2EndBlock, 0, 0, 23, 0, 32},
    {"Ref3EndBlock", &dsi::Ref3EndBlock, 0, 0, 27, 0, 32},
    {"VOBNumber", &dsi::VOBNumber, 0, 0, 31, 0, 16},
    {"CELLNumber", &dsi::CELLNumber, 0, 0, 34, 0, 8},
    {"DSI CellTime", &dsi::CellTime, 0, 0, 35, 0, 32},
    {"InterleavedUnitFlag", &dsi::InterleavedUnitFlag, 0, 0, 39, 0, 16},
    {"ILVUSize", &dsi::ILVUSize, 0, 0, 41, 0, 32},
    {"ILVUNextOffset", &dsi::ILVUNextOffset, 0, 0, 45, 0, 32},
    {"ILVUNextSize", &dsi::ILVUNextSize, 0, 0, 49, 0, 16},
    {"VOBStartPTS", &dsi::VOBStartPTS, 0, 0, 51, 0, 32},
    {"VOBEndPTS", &dsi::VOBEndPTS, 0, 0, 55, 0, 32},
    {"audio gap 1 PTM, stream 0", &dsi::AudioGap1PTS, 0, 0, 59, 0, 32},
    {"audio gap 2 PTM, stream 7", &dsi::AudioGap2PTS, 7, 0, 175, 0, 32},
    {"audio gap 1 length, stream 1", &dsi::AudioGap1Duration, 1, 0, 83, 0, 32},
    {"audio gap 2 length, stream 7", &dsi::AudioGap2Duration, 7, 0, 183, 0, 32},
    {"angle 0 ILVU address", &dsi::AngleILVUOffset, 0, 0, 187, 0, 32},
    {"angle 8 ILVU size", &dsi::AngleILVUSize, 8, 0, 239, 0, 16},
    {"NextVOBUVideoOffset", &dsi::NextVOBUVideoOffset, 0, 0, 241, 0, 32},
    {"forward step 18 (120 s)", &dsi::NextVOBUOffset, 18, 0, 245, 0, 32},
    {"forward step 14 (7.5 s)", &dsi::NextVOBUOffset, 14, 0, 261, 0, 32},
    {"forward step 0 (0.5 s)", &dsi::NextVOBUOffset, 0, 0, 317, 0, 32},
    {"NextVOBUPossibleVideo", &dsi::NextVOBUPossibleVideo, 0, 0, 321, 0, 32},
    {"PrevVOBUPossibleVideo", &dsi::PrevVOBUPossibleVideo, 0, 0, 325, 0, 32},
    {"backward step 0", &dsi::PrevVOBUOffset, 0, 0, 329, 0, 32},
    {"backward step 18", &dsi::PrevVOBUOffset, 18, 0, 401, 0, 32},
    {"PrevVOBUVideoOffset", &dsi::PrevVOBUVideoOffset, 0, 0, 405, 0, 32},
    {"audio sync 0", &dsi::VOBUAudioOffset, 0, 0, 409, 0, 16},
    {"audio sync 7", &dsi::VOBUAudioOffset, 7, 0, 423, 0, 16},
    {"subpicture sync 0", &dsi::VOBUSPOffset, 0, 0, 425, 0, 32},
    {"subpicture sync 31", &dsi::VOBUSPOffset, 31, 0, 549, 0, 32},
    // RDI
    {"RDI VOBUStartPTS", &rdi::VOBUStartPTS, 0, 0, 9, 0, 32},
    {"RDI VOBUStartPTSExt", &rdi::VOBUStartPTSExt, 0, 0, 13, 0, 16},
    {"record year", &rdi::RecordTimeYear, 0, 0, 18, 0, 14},
    {"record month", &rdi::RecordTimeMonth, 0, 0, 19, 6, 4},
    {"record day", &rdi::RecordTimeDay, 0, 0, 20, 2, 5},
    {"record hour", &rdi::RecordTimeHour, 0, 0, 20, 7, 5},
    {"record minute", &rdi::RecordTimeMinute, 0, 0, 21, 4, 6},
    {"record second", &rdi::RecordTimeSecond, 0, 0, 22, 2, 6},
    {"information status", &rdi::InformationStatus, 0, 0, 28, 0, 2},
    {"CGMS info", &rdi::CGMSInfoExist, 0, 0, 28, 4, 1},
    {"APS info", &rdi::APSInfoExist, 0, 0, 28, 5, 1},
    {"source info", &rdi::SourceInfoExist, 0, 0, 28, 6, 1},
    {"aspect ratio mode", &rdi::AspectRatioMode, 0, 0, 29, 0, 4},
    {"subtitle mode", &rdi::SubTitleMode, 0, 0, 29, 4, 2},
    {"film/camera mode", &rdi::FilmCameraMode, 0, 0, 29, 7, 1},
    {"CGMS mode", &rdi::CGMSMode, 0, 0, 30, 0, 2},
    {"APS mode", &rdi::APSTBMode, 0, 0, 30, 2, 2},
    {"source mode", &rdi::SourceMode, 0, 0, 30, 4, 1},
    {"EPN mode", &rdi::EPNMode, 0, 0, 30, 5, 1},
};

// HandPut serves as the reference here: the same value goes into one packet by hand and into
// another through WriteField, and the whole packets are compared. A field that is misplaced, too
// wide or too narrow therefore shows up even if ReadField and WriteField share the same mistake.
TEST(NavLayout, EveryFieldSitsWhereTheTablesPutIt) {
  // All ones shows the extent of a field, the mixed pattern shows swapped bytes or bits, and the
  // single one shows where the least significant bit lands.
  const uint32_t patterns[] = {0xFFFFFFFFu, 0xA5C3961Eu, 0x00000001u};
  for (const TPlace& place : kPlaces) {
    SCOPED_TRACE(place.name);
    for (uint32_t pattern : patterns) {
      // A 32-bit field takes the pattern whole because shifting 1u by 32 is undefined. For a
      // 10-bit field the mask is 0x3FF, so 0xA5C3961E becomes 0x21E.
      const uint32_t value = place.bits == 32 ? pattern : pattern & ((1u << place.bits) - 1);
      // Over zeros a stray set bit is visible, over ones a stray cleared bit; with one fill alone,
      // half of such errors would pass.
      for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        // Written into a packet, the field changes exactly its own bits.
        std::vector<uint8_t> hand(2048, fill);
        HandPut(hand, place.offset, place.bit, place.bits, value);
        std::vector<uint8_t> written(2048, fill);
        ASSERT_TRUE(WriteField(written, *place.field, value, place.i, place.j));
        EXPECT_EQ(written, hand);
        // Read back from the hand-built packet.
        EXPECT_EQ(ReadField(hand, *place.field, place.i, place.j), value);
      }
    }
  }
}

// Bad input is handled in two ways: a value that is too wide is cut and still written, while an
// index or packet that does not fit makes the write return false and the read return 0.
TEST(NavLayout, WidthsAreCutAndOutsideEntriesAreRefused) {
  std::vector<uint8_t> p(kDsiPacketSize, 0);
  // A value wider than its field keeps only the field's bits, the neighbours stay 0.
  ASSERT_TRUE(WriteField(p, dsi::CELLNumber, 300));
  // 300 is 0x12C, so 0x2C (44) stays in byte 34. The ninth bit would land in byte 33 if the value
  // were not masked first.
  EXPECT_EQ(p[34], 300 & 0xFF);
  EXPECT_EQ(p[33], 0);
  EXPECT_EQ(p[35], 0);
  // Indices outside the field and packets too short for an entry.
  EXPECT_FALSE(WriteField(p, dsi::NextVOBUOffset, 1, 19));
  // Entries 0 to 18 exist. The argument after the field is the value, here 1, and the index
  // follows it; ReadField has no value, so its index comes directly after the field.
  EXPECT_FALSE(WriteField(p, dsi::NextVOBUOffset, 1, -1));
  EXPECT_EQ(ReadField(p, dsi::VOBUSPOffset, 32), 0u);
  std::vector<uint8_t> shortPacket(8, 0xFF);
  // LBA lies at bytes 11 to 14, entirely past this 8-byte packet. The SCR read below is the
  // partial case: byte 7 is present but 8 to 10 are not, and the result is 0 instead of a value
  // made from the one byte.
  EXPECT_FALSE(WriteField(shortPacket, dsi::LBA, 0));
  EXPECT_EQ(ReadField(shortPacket, dsi::SCR), 0u);  // needs bytes 7 to 10
  // The refused write must leave the packet as it was, with no part of the field stored.
  EXPECT_EQ(std::vector<uint8_t>(8, 0xFF), shortPacket);
}

// Byte runs are fitted to the field's length when written, cut if too long and padded if too
// short, and come back from FieldBytes as a view into the packet.
TEST(NavLayout, ByteRunsOfButtonCommandsAndManufacturerData) {
  std::vector<uint8_t> p(2048, 0xEE);
  const std::vector<uint8_t> command = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // one byte too many
  ASSERT_TRUE(WriteFieldBytes(p, pci::ButtonVMCommand, command, 0));
  // Button 0's command fills bytes 159 to 166. Byte 167 already belongs to button 1, so the ninth
  // command byte must not reach it.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(p[159 + k], k + 1);
  EXPECT_EQ(p[167], 0xEE);
  // A short command is padded with zero bytes.
  const std::vector<uint8_t> shortCommand = {0x71, 0x02};
  // Button 35's command starts at 159 + 35 * 18 = 789 and ends before byte 797. The 0xEE fill
  // makes the padding visible, since bytes that were merely skipped would keep that value.
  ASSERT_TRUE(WriteFieldBytes(p, pci::ButtonVMCommand, shortCommand, 35));
  EXPECT_EQ((std::vector<uint8_t>(p.begin() + 789, p.begin() + 797)),
            (std::vector<uint8_t>{0x71, 0x02, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(p[797], 0xEE);
  // Manufacturer identifier and data of an RDI packet.
  std::vector<uint8_t> r(2002);
  for (std::size_t k = 0; k < r.size(); ++k) r[k] = uint8_t(k * 7);
  const auto id = FieldBytes(r, rdi::ManufactureID);
  ASSERT_EQ(id.size(), 32u);
  // Comparing addresses shows that no copy is made: the span points into r and is valid only as
  // long as r keeps its storage.
  EXPECT_EQ(id.data(), r.data() + 34);
  const auto data = FieldBytes(r, rdi::ManufactureData);
  ASSERT_EQ(data.size(), 1936u);
  EXPECT_EQ(data.data(), r.data() + 66);
  // The data field ends at 66 + 1936 = 2002, exactly the packet's size. With one byte less the
  // result is an empty span, not a shortened one.
  r.pop_back();
  EXPECT_TRUE(FieldBytes(r, rdi::ManufactureData).empty());
}

// The 0x55 fill proves that initialising clears the whole packet and does not just store the
// header over old content.
TEST(NavLayout, NewPacketsCarryTheirHeadersAndEmptySearchOffsets) {
  std::vector<uint8_t> pciBytes(kPciPacketSize, 0x55);
  ASSERT_TRUE(InitPciPacket(pciBytes));
  std::vector<uint8_t> expectPci(kPciPacketSize, 0);
  // Bytes 4 and 5 hold the big-endian length of what follows them: 0x03D4 is 980, the 986-byte
  // packet less its first 6 bytes. The last byte, 0x00 here and 0x01 for DSI, tells the two
  // packets apart.
  const uint8_t pciHead[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xD4, 0x00};
  std::copy(std::begin(pciHead), std::end(pciHead), expectPci.begin());
  EXPECT_EQ(pciBytes, expectPci);

  std::vector<uint8_t> dsiBytes(kDsiPacketSize, 0x55);
  ASSERT_TRUE(InitDsiPacket(dsiBytes));
  std::vector<uint8_t> expectDsi(kDsiPacketSize, 0);
  // 0x03FA is 1018, which is 1024 less the 6 bytes up to and including the length.
  const uint8_t dsiHead[] = {0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01};
  std::copy(std::begin(dsiHead), std::end(dsiHead), expectDsi.begin());
  // Both search tables hold 19 entries of 4 bytes, at bytes 245 to 320 and 329 to 404. An empty
  // entry is 0x3FFFFFFF and not 0, so a cleared packet alone would not match.
  for (uint32_t at : {245u, 329u})
    for (uint32_t k = 0; k < 19; ++k) HandPut(expectDsi, at + 4 * k, 0, 32, 0x3FFFFFFF);
  EXPECT_EQ(dsiBytes, expectDsi);

  // One byte short is enough for a refusal, and the size is checked before anything is stored: the
  // 0x55 bytes survive.
  std::vector<uint8_t> tooShort(kDsiPacketSize - 1, 0x55);
  EXPECT_FALSE(InitDsiPacket(tooShort));
  EXPECT_EQ(tooShort, std::vector<uint8_t>(kDsiPacketSize - 1, 0x55));
}

// The constants are checked against each other, so changing one size or offset alone breaks the
// chain from the PCI packet to the end of the pack.
TEST(NavLayout, PacketSizesAndExtents) {
  // The NAV pack: 14 + 24 + 986 + 1024 bytes.
  EXPECT_EQ(kNavPackPciOffset + kPciPacketSize, kNavPackDsiOffset);
  EXPECT_EQ(kNavPackDsiOffset + kDsiPacketSize, kNavPackSize);
  // The ends follow from the last entries: 789 + 8 for button 35's command, 549 + 4 for subpicture
  // stream 31, and 66 + 1936 for the manufacturer data. ReadLayout and WriteLayout refuse packets
  // shorter than this.
  EXPECT_EQ(LayoutEnd(pci::kLayout), 797u);  // the recording information is not read
  EXPECT_EQ(LayoutEnd(dsi::kLayout), 553u);  // nor the reserved tail
  EXPECT_EQ(LayoutEnd(rdi::kLayout), 2002u);
  EXPECT_EQ(pci::kHighlightOffset + pci::kHighlightSize, LayoutEnd(pci::kLayout));
}

// A sink and source keeping every entry by (field, i, j).
class CMapAccess final : public INavFieldAccess {
 public:
  using Key = std::tuple<const TNavField*, int32_t, int32_t>;
  // The key is the field's address, so reading and writing must go through the same field objects.
  // An entry delivered twice overwrites itself, which would leave the map short in the entry count
  // of the test below.
  void Put(const TNavField& f, int32_t i, int32_t j, uint32_t v) override { numbers[{&f, i, j}] = v; }
  void PutBytes(const TNavField& f, int32_t i, std::span<const uint8_t> b) override {
    bytes[{&f, i, 0}] = std::vector<uint8_t>(b.begin(), b.end());
  }
  // A missing entry returns false and leaves v alone, which tells it apart from a stored 0.
  bool Get(const TNavField& f, int32_t i, int32_t j, uint32_t& v) override {
    auto it = numbers.find({&f, i, j});
    if (it == numbers.end()) return false;
    v = it->second;
    return true;
  }
  bool GetBytes(const TNavField& f, int32_t i, std::span<uint8_t> out, uint32_t& count) override {
    auto it = bytes.find({&f, i, 0});
    if (it == bytes.end()) return false;
    // The copy stops at the smaller of the two sizes, so out cannot overflow, and count reports
    // how many bytes were really supplied.
    count = static_cast<uint32_t>(std::min(out.size(), it->second.size()));
    std::copy_n(it->second.begin(), count, out.begin());
    return true;
  }
  // Numbers and byte runs are kept apart, so the sum of both map sizes is the number of entries
  // read.
  std::map<Key, uint32_t> numbers;
  std::map<Key, std::vector<uint8_t>> bytes;
};

// Random bytes go from a packet into the map and back into two targets. The copy of the original
// shows that bytes outside the fields are left alone, and the zeroed one shows which bytes the
// fields really cover.
TEST(NavLayout, WholeLayoutsReadInOrderAndWriteBackOverReservedBytesUntouched) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  struct TCase {
    std::span<const TNavField> layout;
    std::size_t size;
    std::vector<std::pair<uint32_t, uint32_t>> reserved;  // [from, to) bytes no field covers
  };
  const TCase cases[] = {
      {pci::kLayout, kPciPacketSize, {{0, 7}, {13, 15}, {35, 67}, {122, 123}, {797, 986}}},
      {dsi::kLayout, kDsiPacketSize, {{0, 7}, {33, 34}, {553, 1024}}},
      {rdi::kLayout, 2002, {{0, 9}, {15, 18}, {23, 28}, {31, 34}}},
  };
  for (const TCase& c : cases) {
    std::vector<uint8_t> original(c.size);
    for (uint8_t& b : original) b = uint8_t(random());
    CMapAccess access;
    ASSERT_TRUE(ReadLayout(original, c.layout, access));
    // Entries arrive for every index of every field.
    std::size_t entries = 0;
    // A byte-run field delivers one entry per first index, while a numeric one delivers count *
    // count2.
    for (const TNavField& f : c.layout) entries += std::size_t(f.count) * (f.kind == ENavFieldKind::Bytes ? 1 : f.count2);
    EXPECT_EQ(access.numbers.size() + access.bytes.size(), entries);
    // Written over the same random bytes, the packet comes out unchanged; written over
    // zeros, the reserved bytes stay zero and the rest equals the original.
    std::vector<uint8_t> same = original;
    ASSERT_TRUE(WriteLayout(same, c.layout, access));
    EXPECT_EQ(same, original);
    std::vector<uint8_t> fresh(c.size, 0);
    ASSERT_TRUE(WriteLayout(fresh, c.layout, access));
    std::vector<bool> isReserved(c.size, false);
    for (auto [from, to] : c.reserved)
      for (uint32_t k = from; k < to; ++k) isReserved[k] = true;
    // In bytes the fields share with unused bits, the rewritten byte may lack bits but must not
    // gain any: 0x3F against an original 0xFF passes, as 0x3F & 0x00 is 0.
    for (std::size_t k = 0; k < c.size; ++k) {
      if (isReserved[k]) {
        EXPECT_EQ(fresh[k], 0) << "byte " << k;
      } else if (fresh[k] != original[k]) {
        // Only the zero and skipped bits inside a byte shared with fields may differ.
        EXPECT_EQ(fresh[k] & ~original[k], 0) << "byte " << k;
      }
    }
  }
}

// The length is checked against the end of the layout before any entry is handed over. The many
// fields that would still fit in 796 bytes are not delivered either, so an object cannot end up
// half filled.
TEST(NavLayout, ShortPacketsAreNotReadAtAll) {
  CMapAccess access;
  std::vector<uint8_t> p(796, 0xFF);  // one byte short of the highlight's end
  EXPECT_FALSE(ReadLayout(p, pci::kLayout, access));
  EXPECT_FALSE(WriteLayout(p, pci::kLayout, access));
  EXPECT_TRUE(access.numbers.empty());
  EXPECT_EQ(p, std::vector<uint8_t>(796, 0xFF));
}

// A cell time holds hours, minutes and seconds as two decimal digits per byte. In the last byte
// the top two bits give the rate, 01 for 25 and 11 for 30, and the low six the frame in decimal
// digits: frame 4 at 25 is 0x40 | 0x04 = 0x44.
TEST(NavLayout, CellElapsedTime) {
  // 01:02:03, frame 4, at 25 frames per second.
  EXPECT_EQ(EncodeCellTime({1, 2, 3, 4, 25}), 0x01020344u);
  // 0xE9 is 11 10 1001 in bits: rate 30, tens digit 2, units digit 9, hence frame 29.
  const TCellTime t = DecodeCellTime(0x235959E9u);
  EXPECT_EQ(std::tuple(t.hours, t.minutes, t.seconds, t.frames, t.rate), std::tuple(23, 59, 59, 29, 30));
  // 1 * 3600 + 2 * 60 + 3 is 3723 seconds, and the 4 frames add 4/25.
  EXPECT_DOUBLE_EQ(CellTimeSeconds(0x01020344u), 3723.0 + 4.0 / 25);
  // Frames are divided by the whole rate, 25 or 30, not by the real one. 1801 frames at 30000/1001
  // give 60 seconds and 1 frame, and 25 * 3600 + 26 frames give 3601 seconds and 1 frame. Ten
  // frames without a rate become 0x40 | 0x10 = 0x50.
  struct {
    uint64_t frames;
    double fps;
    uint32_t expected;
  } const rows[] = {
      {1500, 25.0, 0x00010040u},         // one minute, frame 0
      {1800, 24000.0 / 1001, 0x000100C0u},  // counted at 30
      {1800, 24.0, 0x000100C0u},
      {1801, 30000.0 / 1001, 0x000100C1u},
      {25 * 3600 + 26, 25.0, 0x01000141u},
      {10, 0.0, 0x00000050u},            // no rate: 25
  };
  for (const auto& row : rows) {
    EXPECT_EQ(CellTimeOfFrames(row.frames, row.fps), row.expected) << row.frames << " at " << row.fps;
    // Decoding and encoding again must return the same word, so no digit or rate bit is lost on
    // the way.
    const TCellTime back = DecodeCellTime(row.expected);
    EXPECT_EQ(EncodeCellTime(back), row.expected);
  }
}

// Ticks are 1/90000 second. Up to step 14 the time grows by half a second per step, (14 + 1) *
// 45000 = 675000, then it jumps: step 15 is 10 seconds and step 18 is 120, so the value cannot be
// computed from the index by one formula.
TEST(NavLayout, SearchTimeSteps) {
  EXPECT_EQ(SearchStepTicks(0), 45000);
  EXPECT_EQ(SearchStepTicks(14), 675000);
  EXPECT_EQ(SearchStepTicks(15), 900000);
  EXPECT_EQ(SearchStepTicks(18), 10800000);
}

}  // namespace
}  // namespace qelps::nav
