/*
 * Stores a navigation pack's values straight at the bit positions the layout tables give, with no
 * lookup by property. WriteNavPacketsDirect initialises both packets, then places one value after
 * another through Put; PutHighlight does the same for the highlight and runs only when the PCI
 * values have one. Numbers go in big-endian and are cut to the field's width. The order of the
 * fields is free, but initialisation has to come first.
 */
#include "dvd/NavPackWriter.h"

#include <cstring>
#include <span>

namespace qelps {

namespace {

using nav::TNavField;

// Writes the low bits of v into entry (i, j) of the field. The packet starts zero-filled and
// no two fields share a bit, so a field off the byte grid is ORed into place.
inline void Put(uint8_t* packet, const TNavField& f, uint32_t v, int32_t i = 0, int32_t j = 0) {
  const uint32_t bit = f.BitAt(i, j);
  const uint32_t bits = f.bits;
  // Stray high bits would be ORed into the neighbouring field. A 32-bit field skips the mask
  // because shifting a uint32_t by 32 is undefined.
  if (bits < 32) v &= (uint32_t{1} << bits) - 1;
  uint8_t* const at = packet + bit / 8;
  if (bit % 8 == 0 && bits % 8 == 0) {
    for (uint32_t k = bits / 8; k-- > 0; v >>= 8) at[k] = static_cast<uint8_t>(v);
    return;
  }
  // A 10-bit field that starts 2 bits into a byte has lead 2 and n = 19 / 8 = 2. The value 0x155
  // is shifted left by 16 - 2 - 10 = 4 to 0x1550, so the two bytes receive 0x15 and 0x50.
  const uint32_t lead = bit % 8;
  const uint32_t n = (lead + bits + 7) / 8;
  // 64 bits are needed: a 32-bit field with a lead of 1 to 7 spans five bytes.
  uint64_t w = uint64_t{v} << (n * 8 - lead - bits);
  for (uint32_t k = n; k-- > 0; w >>= 8) at[k] |= static_cast<uint8_t>(w);
}

// A negative value keeps its two's complement bits, of which Put stores the low ones: -1 fills a
// 6-bit field with 0x3F.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

void PutHighlight(uint8_t* p, const THighlightValues& h) {
  namespace f = nav::pci;
  Put(p, f::HighlightStatus, h.status);
  Put(p, f::HighlightStartPTS, h.startPtm);
  Put(p, f::HighlightEndPTS, h.endPtm);
  Put(p, f::ButtonSelectionEndPTS, h.selectionEndPtm);
  Put(p, f::ButtonsGroupCount, U(h.groupCount));
  for (int32_t g = 0; g < kHighlightGroups; ++g) Put(p, f::ButtonGroupType, U(h.groupTypes[size_t(g)]), g);
  Put(p, f::StartButtonNumber, U(h.startButton));
  Put(p, f::ButtonsCount, U(h.buttonCount));
  Put(p, f::NumSelectedButtonsCount, U(h.numericButtons));
  Put(p, f::ForceSelectButtonNumber, U(h.forceSelect));
  Put(p, f::ForceActionButtonNumber, U(h.forceAction));
  for (int32_t t = 0; t < kHighlightColorTables; ++t) {
    for (int32_t v = 0; v < kNavColorValues; ++v) {
      const auto a = size_t(t), b = size_t(v);
      Put(p, f::SelectionColor, U(h.selectionColor[a][b]), t, v);
      Put(p, f::SelectionContr, U(h.selectionContrast[a][b]), t, v);
      Put(p, f::ActionColor, U(h.actionColor[a][b]), t, v);
      Put(p, f::ActionContr, U(h.actionContrast[a][b]), t, v);
    }
  }
  // Every button entry is written, whatever buttonCount says; an entry left at its defaults stores
  // zeros.
  for (int32_t i = 0; i < kHighlightButtons; ++i) {
    const THighlightButton& b = h.buttons[size_t(i)];
    Put(p, f::ButtonColorTable, U(b.colorTable), i);
    Put(p, f::ButtonStartX, U(b.startX), i);
    Put(p, f::ButtonEndX, U(b.endX), i);
    Put(p, f::ButtonAutoAction, b.autoAction ? 1 : 0, i);
    Put(p, f::ButtonStartY, U(b.startY), i);
    Put(p, f::ButtonEndY, U(b.endY), i);
    Put(p, f::ButtonUp, U(b.up), i);
    Put(p, f::ButtonDown, U(b.down), i);
    Put(p, f::ButtonLeft, U(b.left), i);
    Put(p, f::ButtonRight, U(b.right), i);
    static_assert(f::ButtonVMCommand.bits == kNavCommandSize * 8 && f::ButtonVMCommand.bitOffset % 8 == 0);
    // The command is a byte array, not a number, so it is copied in its stored order instead of
    // going through Put.
    std::memcpy(p + f::ButtonVMCommand.BitAt(i) / 8, b.command.data(), b.command.size());
  }
}

}  // namespace

void WriteNavPacketsDirect(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut) {
  // Put only ORs fields off the byte grid, and CPacketNavi can serialise into the same payload
  // again, so old bits must be gone before the first Put.
  nav::InitPciPacket(std::span<uint8_t>(pciOut, kPciPacketSize));
  nav::InitDsiPacket(std::span<uint8_t>(dsiOut, kDsiPacketSize));
  {
    namespace f = nav::pci;
    uint8_t* const p = pciOut;
    Put(p, f::LBA, pci.lba);
    Put(p, f::APSFlags, pci.vobuCategory);
    Put(p, f::UserOperationsFlags, pci.userOperations);
    Put(p, f::VOBUStartPTS, pci.vobuStartPtm);
    Put(p, f::VOBUEndPTS, pci.vobuEndPtm);
    Put(p, f::VOBUEndSeqPTS, pci.vobuSequenceEndPtm);
    Put(p, f::CellTime, pci.cellTime);
    if (pci.hasHighlight) PutHighlight(p, pci.highlight);
  }
  namespace f = nav::dsi;
  uint8_t* const p = dsiOut;
  Put(p, f::SCR, dsi.scr);
  Put(p, f::LBA, dsi.lba);
  Put(p, f::VOBUSize, dsi.vobuEnd);
  Put(p, f::Ref1EndBlock, dsi.referenceEnd[0]);
  Put(p, f::Ref2EndBlock, dsi.referenceEnd[1]);
  Put(p, f::Ref3EndBlock, dsi.referenceEnd[2]);
  Put(p, f::VOBNumber, dsi.vobNumber);
  Put(p, f::CELLNumber, dsi.cellNumber);
  Put(p, f::CellTime, dsi.cellTime);
  Put(p, f::VOBStartPTS, dsi.vobStartPtm);
  Put(p, f::VOBEndPTS, dsi.vobEndPtm);
  Put(p, f::NextVOBUVideoOffset, dsi.nextVideo);
  // Steps without a target hold kNoVobu from the TDsiValues constructor, so the loop has to store
  // them too.
  for (int32_t k = 0; k < kSearchSteps; ++k) Put(p, f::NextVOBUOffset, dsi.forward[size_t(k)], k);
  Put(p, f::NextVOBUPossibleVideo, dsi.next);
  Put(p, f::PrevVOBUPossibleVideo, dsi.previous);
  for (int32_t k = 0; k < kSearchSteps; ++k) Put(p, f::PrevVOBUOffset, dsi.backward[size_t(k)], k);
  Put(p, f::PrevVOBUVideoOffset, dsi.previousVideo);
  for (int32_t k = 0; k < kDsiAudioStreams; ++k) Put(p, f::VOBUAudioOffset, dsi.audioSync[size_t(k)], k);
  for (int32_t k = 0; k < kDsiSubpictureStreams; ++k) Put(p, f::VOBUSPOffset, dsi.subpictureSync[size_t(k)], k);
}

}  // namespace qelps
