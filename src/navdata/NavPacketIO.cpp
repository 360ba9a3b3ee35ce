/*
 * Connects the layout tables with the navigation data objects in both directions. An entry point
 * wraps one object in a short-lived CObjectFieldAccess and passes it, with the matching table, to
 * ReadLayout or WriteLayout. These call back entry by entry: Put and PutBytes while reading, Get
 * and GetBytes while writing. Each callback asks Target for the object and Property for its
 * descriptor, and skips the entry when either is null.
 */
#include "navdata/NavPacketIO.h"

#include <algorithm>
#include <cstring>

#include "navdata/CQELDVDButtonInfo.h"
#include "navdata/CQELDVDDSIPacket.h"
#include "navdata/CQELDVDHighlightPacket.h"
#include "navdata/CQELDVDPCIPacket.h"
#include "navdata/CQELDVDRDIPacket.h"
#include "navdata/NavLayout.h"

namespace qelps::nav {

namespace {

// Routes each layout entry to the property of the object that carries it.
class CObjectFieldAccess final : public INavFieldAccess {
 public:
  explicit CObjectFieldAccess(CNavObject* root) noexcept : root_(root) {}
  // The PCI layout also has Highlight and Button fields, so this overload keeps the highlight
  // object. With the other constructor highlight_ stays null and such entries are skipped.
  CObjectFieldAccess(CQELDVDPCIPacket* pci) noexcept : root_(pci), highlight_(pci->Highlight()) {}

  void Put(const TNavField& f, int32_t i, int32_t j, uint32_t value) override {
    CNavObject* object = Target(f, i);
    const TNavProperty* p = object ? Property(*object, f) : nullptr;
    if (!p) return;
    if (f.kind == ENavFieldKind::InfoStatus) {
      const TNavProperty* film = object->FindProperty(rdi_dispid::FilmCameraInfoExist);
      // Status 1 sets the aspect ratio property alone, 3 sets the film/camera property too, and 0
      // and 2 set neither.
      if (value == rdi::kInfoAspectRatio || value == rdi::kInfoAspectRatioAndFilmCamera) object->SetNumber(*p, 0, 0, 1);
      if (value == rdi::kInfoAspectRatioAndFilmCamera && film) object->SetNumber(*film, 0, 0, 1);
      return;
    }
    object->SetNumber(*p, i, j, value);  // a Flag's nonzero bits store true
  }

  void PutBytes(const TNavField& f, int32_t i, std::span<const uint8_t> bytes) override {
    CNavObject* object = Target(f, i);
    if (const TNavProperty* p = object ? Property(*object, f) : nullptr) object->SetBytes(*p, bytes);
  }

  bool Get(const TNavField& f, int32_t i, int32_t j, uint32_t& value) override {
    CNavObject* object = Target(f, i);
    const TNavProperty* p = object ? Property(*object, f) : nullptr;
    if (!p || !object->GetNumber(*p, i, j, value)) return false;
    if (f.kind == ENavFieldKind::Flag) {
      // WriteField keeps the low bits of a value, so a stored 0xFFFF would put 3 into the 2-bit
      // ButtonAutoAction field; reducing it to 1 first gives binary 01.
      value = value ? 1 : 0;
    } else if (f.kind == ENavFieldKind::InfoStatus) {
      uint32_t film = 0;
      if (const TNavProperty* q = object->FindProperty(rdi_dispid::FilmCameraInfoExist))
        object->GetNumber(*q, 0, 0, film);
      // The reverse of Put: without aspect ratio info the status is 0 even if film/camera info is
      // set; with it, 1 or 3.
      value = !value ? 0 : film ? rdi::kInfoAspectRatioAndFilmCamera : rdi::kInfoAspectRatio;
    }
    return true;
  }

  bool GetBytes(const TNavField& f, int32_t i, std::span<uint8_t> out, uint32_t& count) override {
    CNavObject* object = Target(f, i);
    const TNavProperty* p = object ? Property(*object, f) : nullptr;
    if (!p) return false;
    const std::span<const uint8_t> held = object->Bytes(*p);
    // A 5-byte command for an 8-byte field gives count 5, and the caller zero fills the other 3
    // bytes; a longer array is cut to the field.
    count = static_cast<uint32_t>(std::min(held.size(), out.size()));
    if (count) std::memcpy(out.data(), held.data(), count);
    return true;  // an empty array writes a zero command
  }

 private:
  // The object holding field f's entry i; for buttons i is the button, and the property itself
  // has no index.
  CNavObject* Target(const TNavField& f, int32_t& i) const noexcept {
    // i is changed in the caller: entry 5 of a Button field selects button 5, then i becomes 0,
    // the only first index valid for a property without one.
    switch (f.object) {
      case ENavObject::Highlight: return highlight_;
      case ENavObject::Button: {
        CNavObject* button = highlight_ ? highlight_->Button(i) : nullptr;
        i = 0;
        return button;
      }
      default: return root_;
    }
  }

  // The property descriptor of a field, looked up once per field.
  const TNavProperty* Property(const CNavObject& object, const TNavField& f) noexcept {
    // The cache compares field addresses, so it relies on the walkers passing references into the
    // layout table. The descriptor found on the first button serves the later ones, and a failed
    // lookup is remembered too.
    if (&f != lastField_) {
      lastField_ = &f;
      lastProperty_ = object.FindProperty(f.property);
    }
    return lastProperty_;
  }

  CNavObject* root_;
  CQELDVDHighlightPacket* highlight_ = nullptr;
  const TNavField* lastField_ = nullptr;
  const TNavProperty* lastProperty_ = nullptr;
};

}  // namespace

bool ReadPciPacket(std::span<const uint8_t> packet, CQELDVDPCIPacket& pci) {
  CObjectFieldAccess access(&pci);
  // The parameter pci does not hide the namespace here, because lookup of a name before :: ignores
  // variables.
  return ReadLayout(packet, pci::kLayout, access);
}

bool ReadDsiPacket(std::span<const uint8_t> packet, CQELDVDDSIPacket& dsi) {
  CObjectFieldAccess access(static_cast<CNavObject*>(&dsi));
  return ReadLayout(packet, dsi::kLayout, access);
}

bool ReadRdiPacket(std::span<const uint8_t> packet, CQELDVDRDIPacket& rdi) {
  CObjectFieldAccess access(static_cast<CNavObject*>(&rdi));
  return ReadLayout(packet, rdi::kLayout, access);
}

bool WritePciPacket(std::span<uint8_t> packet, const CQELDVDPCIPacket& pci) {
  // The accessor serves both directions and so holds non-const pointers; writing a packet uses Get
  // and GetBytes, which call no setter.
  CObjectFieldAccess access(const_cast<CQELDVDPCIPacket*>(&pci));
  return WriteLayout(packet, pci::kLayout, access);
}

bool WriteDsiPacket(std::span<uint8_t> packet, const CQELDVDDSIPacket& dsi) {
  CObjectFieldAccess access(static_cast<CNavObject*>(const_cast<CQELDVDDSIPacket*>(&dsi)));
  return WriteLayout(packet, dsi::kLayout, access);
}

bool WriteRdiPacket(std::span<uint8_t> packet, const CQELDVDRDIPacket& rdi) {
  CObjectFieldAccess access(static_cast<CNavObject*>(const_cast<CQELDVDRDIPacket*>(&rdi)));
  return WriteLayout(packet, rdi::kLayout, access);
}

}  // namespace qelps::nav
