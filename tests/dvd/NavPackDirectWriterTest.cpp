// The NAV pack writer that stores each field directly against the one that goes through the
// layout tables' field access: the same bytes for any values, including values wider than
// their fields (only the low bits may land) and packets with and without highlight.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dvd/NavPackWriter.h"

namespace qelps {
namespace {

struct TRandom {
  uint64_t state;
  uint32_t operator()() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
  // Mostly small values, sometimes any 32 bits (negative ones included).
  uint32_t Value() { return (*this)() % 4 == 0 ? (*this)() : (*this)() % 1000; }
};

void Randomise(TRandom& r, TPciValues& pci, TDsiValues& dsi, bool highlight) {
  auto i32 = [&r] { return static_cast<int32_t>(r.Value()); };
  pci.lba = r.Value();
  pci.vobuCategory = static_cast<uint16_t>(r());
  pci.userOperations = r();
  pci.vobuStartPtm = r();
  pci.vobuEndPtm = r();
  pci.vobuSequenceEndPtm = r.Value();
  pci.cellTime = r();
  pci.hasHighlight = highlight;
  THighlightValues& h = pci.highlight;
  h.status = static_cast<uint16_t>(r.Value());
  h.startPtm = r();
  h.endPtm = r();
  h.selectionEndPtm = r();
  h.groupCount = i32();
  for (int32_t& t : h.groupTypes) t = i32();
  h.startButton = i32();
  h.buttonCount = i32();
  h.numericButtons = i32();
  h.forceSelect = i32();
  h.forceAction = i32();
  for (auto* table : {&h.selectionColor, &h.selectionContrast, &h.actionColor, &h.actionContrast}) {
    for (auto& row : *table) {
      for (int32_t& v : row) v = i32();
    }
  }
  for (THighlightButton& b : h.buttons) {
    for (int32_t* v : {&b.colorTable, &b.startX, &b.endX, &b.startY, &b.endY, &b.up, &b.down, &b.left, &b.right}) *v = i32();
    b.autoAction = r() % 2 != 0;
    for (uint8_t& c : b.command) c = static_cast<uint8_t>(r());
  }
  dsi.scr = r();
  dsi.lba = r.Value();
  dsi.vobuEnd = r.Value();
  for (uint32_t& v : dsi.referenceEnd) v = r.Value();
  dsi.vobNumber = static_cast<uint16_t>(r());
  dsi.cellNumber = static_cast<uint8_t>(r());
  dsi.cellTime = r();
  dsi.vobStartPtm = r();
  dsi.vobEndPtm = r();
  dsi.nextVideo = r();
  for (uint32_t& v : dsi.forward) v = r();
  dsi.next = r();
  dsi.previous = r();
  for (uint32_t& v : dsi.backward) v = r();
  dsi.previousVideo = r();
  for (uint16_t& v : dsi.audioSync) v = static_cast<uint16_t>(r());
  for (uint32_t& v : dsi.subpictureSync) v = r();
}

TEST(NavPackDirectWriter, SameBytesAsTheLayoutTableWriter) {
  TRandom r{2024};
  for (int round = 0; round < 200; ++round) {
    TPciValues pci;
    TDsiValues dsi;
    // Round 0 keeps the defaults (the "no VOBU" forms); the rest are random.
    if (round > 0) Randomise(r, pci, dsi, round % 2 == 0);
    // Both start from garbage: everything must be written.
    std::vector<uint8_t> pciPlain(kPciPacketSize, 0xA5), dsiPlain(kDsiPacketSize, 0x5A);
    std::vector<uint8_t> pciDirect(kPciPacketSize, 0x3C), dsiDirect(kDsiPacketSize, 0xC3);
    WriteNavPackets(pci, dsi, pciPlain.data(), dsiPlain.data());
    WriteNavPacketsDirect(pci, dsi, pciDirect.data(), dsiDirect.data());
    for (size_t i = 0; i < pciPlain.size(); ++i) ASSERT_EQ(pciDirect[i], pciPlain[i]) << "PCI byte " << i << ", round " << round;
    for (size_t i = 0; i < dsiPlain.size(); ++i) ASSERT_EQ(dsiDirect[i], dsiPlain[i]) << "DSI byte " << i << ", round " << round;
  }
}

}  // namespace
}  // namespace qelps
