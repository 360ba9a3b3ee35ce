#include "dvd/NavPackWriter.h"

#include <cstring>

namespace qelps {

namespace {

// Interim serialiser until the shared navigation layout tables are in place.
struct TOut {
  uint8_t* p;
  int at = 0;
  void U8(uint32_t v) { p[at++] = static_cast<uint8_t>(v); }
  void U16(uint32_t v) { U8(v >> 8), U8(v); }
  void U32(uint32_t v) { U16(v >> 16), U16(v); }
  void Skip(int n) { at += n; }
};

void Header(TOut& o, int length, uint8_t sub) {
  o.U8(0), o.U8(0), o.U8(1), o.U8(0xBF);
  o.U16(static_cast<uint32_t>(length));
  o.U8(sub);
}

}  // namespace

void WriteNavPackets(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut) {
  std::memset(pciOut, 0, kPciPacketSize);
  std::memset(dsiOut, 0, kDsiPacketSize);
  TOut o{pciOut};
  Header(o, kPciPacketSize - 6, 0x00);
  o.U32(pci.lba), o.U16(pci.vobuCategory), o.Skip(2), o.U32(pci.userOperations);
  o.U32(pci.vobuStartPtm), o.U32(pci.vobuEndPtm), o.U32(pci.vobuSequenceEndPtm), o.U32(pci.cellTime);
  o.Skip(32 + 36);
  if (pci.hasHighlight) {
    const THighlightValues& h = pci.highlight;
    o.U16(h.status), o.U32(h.startPtm), o.U32(h.endPtm), o.U32(h.selectionEndPtm);
    o.U8((h.groupCount & 3) << 4 | (h.groupTypes[0] & 7));
    o.U8((h.groupTypes[1] & 7) << 4 | (h.groupTypes[2] & 7));
    o.U8(h.startButton), o.U8(h.buttonCount), o.U8(h.numericButtons), o.Skip(1);
    o.U8(h.forceSelect), o.U8(h.forceAction);
    for (int g = 0; g < kHighlightColorTables; ++g) {
      for (const auto* w : {&h.selectionColor[g], &h.selectionContrast[g], &h.actionColor[g], &h.actionContrast[g]}) {
        o.U8(((*w)[0] & 15) << 4 | ((*w)[1] & 15)), o.U8(((*w)[2] & 15) << 4 | ((*w)[3] & 15));
      }
    }
    for (const THighlightButton& b : h.buttons) {
      const uint32_t sx = b.startX & 0x3FF, ex = b.endX & 0x3FF, sy = b.startY & 0x3FF, ey = b.endY & 0x3FF;
      o.U8((b.colorTable & 3) << 6 | sx >> 4), o.U8((sx & 15) << 4 | ex >> 8), o.U8(ex);
      o.U8((b.autoAction ? 1 : 0) << 6 | sy >> 4), o.U8((sy & 15) << 4 | ey >> 8), o.U8(ey);
      o.U8(b.up & 63), o.U8(b.down & 63), o.U8(b.left & 63), o.U8(b.right & 63);
      for (uint8_t c : b.command) o.U8(c);
    }
  }
  o = TOut{dsiOut};
  Header(o, kDsiPacketSize - 6, 0x01);
  o.U32(dsi.scr), o.U32(dsi.lba), o.U32(dsi.vobuEnd);
  for (uint32_t r : dsi.referenceEnd) o.U32(r);
  o.U16(dsi.vobNumber), o.Skip(1), o.U8(dsi.cellNumber), o.U32(dsi.cellTime);
  o.Skip(2 + 4 + 4 + 2);
  o.U32(dsi.vobStartPtm), o.U32(dsi.vobEndPtm);
  o.Skip(8 * 16 + 9 * 6);
  o.U32(dsi.nextVideo);
  for (int k = kSearchSteps - 1; k >= 0; --k) o.U32(dsi.forward[static_cast<size_t>(k)]);
  o.U32(dsi.next), o.U32(dsi.previous);
  for (uint32_t b : dsi.backward) o.U32(b);
  o.U32(dsi.previousVideo);
  for (uint16_t a : dsi.audioSync) o.U16(a);
  for (uint32_t s : dsi.subpictureSync) o.U32(s);
}

}  // namespace qelps
