/*
 * Fills the PCI and DSI packets by letting the shared layout tables ask for each value.
 * WriteNavPackets initialises both packets, wraps the two value structs in one CValueSource and
 * hands it to nav::WriteLayout once per packet, with that packet's table. The source picks a group
 * by the field's object and then a struct member by its property id, so bit positions stay in the
 * tables. A lookup that finds nothing answers false. A field added here needs its counterpart in
 * WriteNavPacketsDirect, which has to give the same bytes.
 */
#include "dvd/NavPackWriter.h"

#include <algorithm>
#include <span>

namespace qelps {

namespace {

// Hands the computed values to the shared layout tables, field by field.
class CValueSource final : public nav::INavFieldAccess {
 public:
  // Only references are kept, so both structs must outlive the source; WriteNavPackets uses it as
  // a local within one call.
  CValueSource(const TPciValues& pci, const TDsiValues& dsi) : pci_(pci), dsi_(dsi) {}

  // The source is read-only: both Put overrides drop what they are given, and the structs stay as
  // they were.
  void Put(const nav::TNavField&, int32_t, int32_t, uint32_t) override {}
  void PutBytes(const nav::TNavField&, int32_t, std::span<const uint8_t>) override {}

  // The object is checked before the property, so each group resolves its ids in its own dispid
  // namespace. On false, v is left untouched.
  bool Get(const nav::TNavField& f, int32_t i, int32_t j, uint32_t& v) override {
    using nav::ENavObject;
    switch (f.object) {
      case ENavObject::Pci:
        return PciValue(f.property, v);
      case ENavObject::Highlight:
        // Without a highlight the test stops here, so the default values in pci_.highlight are not
        // reported as real ones.
        return pci_.hasHighlight && HighlightValue(f.property, i, j, v);
      case ENavObject::Button:
        // The index is not checked here: the layout must keep i below kHighlightButtons.
        return pci_.hasHighlight && ButtonValue(f.property, pci_.highlight.buttons[static_cast<size_t>(i)], v);
      case ENavObject::Dsi:
        return DsiValue(f.property, i, v);
      default:
        return false;
    }
  }

  // Serves the one property that is a byte string, a button's VMCommand; numeric fields go through
  // Get.
  bool GetBytes(const nav::TNavField& f, int32_t i, std::span<uint8_t> out, uint32_t& count) override {
    if (f.object != nav::ENavObject::Button || f.property != button_dispid::VMCommand || !pci_.hasHighlight) return false;
    const auto& command = pci_.highlight.buttons[static_cast<size_t>(i)].command;
    // The smaller size wins, so neither array is overrun, and count tells the caller how many
    // bytes of out were filled.
    count = static_cast<uint32_t>(std::min(out.size(), command.size()));
    std::copy_n(command.begin(), count, out.begin());
    return true;
  }

 private:
  bool PciValue(DISPID id, uint32_t& v) const {
    namespace d = pci_dispid;
    switch (id) {
      case d::LBA: v = pci_.lba; return true;
      case d::APSFlags: v = pci_.vobuCategory; return true;
      case d::UserOperationsFlags: v = pci_.userOperations; return true;
      case d::VOBUStartPTS: v = pci_.vobuStartPtm; return true;
      case d::VOBUEndPTS: v = pci_.vobuEndPtm; return true;
      case d::VOBUEndSeqPTS: v = pci_.vobuSequenceEndPtm; return true;
      case d::CellTime: v = pci_.cellTime; return true;
      default: return false;  // angle offsets stay 0
    }
  }

  bool HighlightValue(DISPID id, int32_t i, int32_t j, uint32_t& v) const {
    namespace d = highlight_dispid;
    const THighlightValues& h = pci_.highlight;
    // The first index is the colour table and the second the type within it, the same order
    // PutHighlight uses for t and v.
    const auto at = [&](const auto& table) {
      return static_cast<uint32_t>(table[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    };
    switch (id) {
      case d::HighlightStatus: v = h.status; return true;
      case d::HighlightStartPTS: v = h.startPtm; return true;
      case d::HighlightEndPTS: v = h.endPtm; return true;
      case d::ButtonSelectionEndPTS: v = h.selectionEndPtm; return true;
      case d::ButtonsGroupCount: v = static_cast<uint32_t>(h.groupCount); return true;
      // Of the properties in this switch, this one uses i alone, as the group index; the four
      // colour and contrast tables use both i and j, and the rest ignore them.
      case d::ButtonGroupTypeGetAt: v = static_cast<uint32_t>(h.groupTypes[static_cast<size_t>(i)]); return true;
      case d::StartButtonNumber: v = static_cast<uint32_t>(h.startButton); return true;
      case d::ButtonsCount: v = static_cast<uint32_t>(h.buttonCount); return true;
      case d::NumSelectedButtonsCount: v = static_cast<uint32_t>(h.numericButtons); return true;
      case d::ForceSelectButtonNumber: v = static_cast<uint32_t>(h.forceSelect); return true;
      case d::ForceActionButtonNumber: v = static_cast<uint32_t>(h.forceAction); return true;
      case d::GetSelectionColor: v = at(h.selectionColor); return true;
      case d::GetSelectionContr: v = at(h.selectionContrast); return true;
      case d::GetActionColor: v = at(h.actionColor); return true;
      case d::GetActionContr: v = at(h.actionContrast); return true;
      default: return false;
    }
  }

  static bool ButtonValue(DISPID id, const THighlightButton& b, uint32_t& v) {
    namespace d = button_dispid;
    switch (id) {
      case d::ColorTable: v = static_cast<uint32_t>(b.colorTable); return true;
      case d::StartX: v = static_cast<uint32_t>(b.startX); return true;
      case d::EndX: v = static_cast<uint32_t>(b.endX); return true;
      case d::StartY: v = static_cast<uint32_t>(b.startY); return true;
      case d::EndY: v = static_cast<uint32_t>(b.endY); return true;
      case d::AutoAction: v = b.autoAction ? 1 : 0; return true;
      case d::Up: v = static_cast<uint32_t>(b.up); return true;
      case d::Down: v = static_cast<uint32_t>(b.down); return true;
      case d::Left: v = static_cast<uint32_t>(b.left); return true;
      case d::Right: v = static_cast<uint32_t>(b.right); return true;
      // VMCommand ends here too, since it does not fit a 32-bit value and is answered by GetBytes.
      default: return false;
    }
  }

  bool DsiValue(DISPID id, int32_t i, uint32_t& v) const {
    namespace d = dsi_dispid;
    // Used by the table properties only; for the others i has no meaning and k is ignored.
    const auto k = static_cast<size_t>(i);
    switch (id) {
      case d::SCR: v = dsi_.scr; return true;
      case d::LBA: v = dsi_.lba; return true;
      case d::VOBUSize: v = dsi_.vobuEnd; return true;
      // Three separate properties share one array, so the element is fixed by the id and not by i.
      case d::Ref1EndBlock: v = dsi_.referenceEnd[0]; return true;
      case d::Ref2EndBlock: v = dsi_.referenceEnd[1]; return true;
      case d::Ref3EndBlock: v = dsi_.referenceEnd[2]; return true;
      case d::VOBNumber: v = dsi_.vobNumber; return true;
      case d::CELLNumber: v = dsi_.cellNumber; return true;
      case d::CellTime: v = dsi_.cellTime; return true;
      case d::VOBStartPTS: v = dsi_.vobStartPtm; return true;
      case d::VOBEndPTS: v = dsi_.vobEndPtm; return true;
      case d::NextVOBUVideoOffset: v = dsi_.nextVideo; return true;
      // k is the time step's place in the table, not a number of VOBUs; steps that were not set
      // answer kNoVobu.
      case d::NextVOBUOffset: v = dsi_.forward[k]; return true;
      case d::NextVOBUPossibleVideo: v = dsi_.next; return true;
      case d::PrevVOBUPossibleVideo: v = dsi_.previous; return true;
      case d::PrevVOBUOffset: v = dsi_.backward[k]; return true;
      case d::PrevVOBUVideoOffset: v = dsi_.previousVideo; return true;
      case d::VOBUAudioOffset: v = dsi_.audioSync[k]; return true;
      case d::VOBUSPOffset: v = dsi_.subpictureSync[k]; return true;
      default: return false;  // interleaving, audio gaps and angles stay 0
    }
  }

  // Members are read at the moment the layout asks for them, so the values must be final before
  // WriteLayout runs.
  const TPciValues& pci_;
  const TDsiValues& dsi_;
};

}  // namespace

void WriteNavPackets(const TPciValues& pci, const TDsiValues& dsi, uint8_t* pciOut, uint8_t* dsiOut) {
  const std::span<uint8_t> pciPacket(pciOut, kPciPacketSize);
  const std::span<uint8_t> dsiPacket(dsiOut, kDsiPacketSize);
  // Initialisation comes before the layout pass, because fields the source declines keep what it
  // leaves in the packet.
  nav::InitPciPacket(pciPacket);
  nav::InitDsiPacket(dsiPacket);
  // One source serves both passes, as each field's object says whether the PCI or the DSI values
  // are meant.
  CValueSource values(pci, dsi);
  nav::WriteLayout(pciPacket, nav::pci::kLayout, values);
  nav::WriteLayout(dsiPacket, nav::dsi::kLayout, values);
}

}  // namespace qelps
