/*
 * Implements the PCI packet object as a property table over an array of 32-bit words, plus one
 * owned highlight object. Each numeric property names its slot in store_, and the typed accessors
 * and the CNavObject base work from the same descriptors. The highlight is created once in the
 * constructor and handed out by two routes, GetObjectMember as IDispatch and GetDVDHighlightPacket
 * as its own interface. Failure to create it does not fail the PCI object, so users must allow for
 * a missing highlight.
 */
#include "navdata/CQELDVDPCIPacket.h"

#include "navdata/CQELDVDHighlightPacket.h"
#include "qelps/Factory.h"

namespace qelps::nav {

namespace {
using enum ENavType;
using enum ENavAccess;
namespace d = pci_dispid;

// After the bit width comes the slot in store_. Each value takes a whole word, even the 16-bit
// APSFlags, so slots 0 to 6 hold seven single values.
constexpr TNavProperty kLBA{"LBA", d::LBA, UInt32, Property, 32, 0, 0, 0, false, {"pVal"}};
constexpr TNavProperty kAPSFlags{"APSFlags", d::APSFlags, Int16, Property, 16, 1, 0, 0, false, {"pVal"}};
constexpr TNavProperty kUserOperationsFlags{"UserOperationsFlags", d::UserOperationsFlags, UInt32, Property, 32, 2, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUStartPTS{"VOBUStartPTS", d::VOBUStartPTS, UInt32, Property, 32, 3, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUEndPTS{"VOBUEndPTS", d::VOBUEndPTS, UInt32, Property, 32, 4, 0, 0, false, {"pVal"}};
constexpr TNavProperty kVOBUEndSeqPTS{"VOBUEndSeqPTS", d::VOBUEndSeqPTS, UInt32, Property, 32, 5, 0, 0, false, {"pVal"}};
constexpr TNavProperty kCellTime{"CellTime", d::CellTime, UInt32, Property, 32, 6, 0, 0, false, {"pVal"}};
// The getter and setter are separate entries that share slot 7, so a written angle offset is what
// the getter reads. The offsets run on from there: 16 words in store_ less 7 leaves nine for
// angles.
constexpr TNavProperty kGetNonSeamless{"GetNonSeamlessAngleRelativeOffset", d::GetNonSeamlessAngleRelativeOffset,
                                       UInt32, Getter, 32, 7, kNavAngles, 0, false, {"Angle", "pVal"}};
constexpr TNavProperty kSetNonSeamless{"SetNonSeamlessAngleRelativeOffset", d::SetNonSeamlessAngleRelativeOffset,
                                       UInt32, Setter, 32, 7, kNavAngles, 0, false, {"Angle", "nVal"}};
constexpr TNavProperty kGetDVDHighlightPacket{"GetDVDHighlightPacket", d::GetDVDHighlightPacket, Object, Getter, 0, 0, 0, 0, false, {"pVal"}};

constexpr TNavProperty kProperties[] = {kLBA, kAPSFlags, kUserOperationsFlags, kVOBUStartPTS, kVOBUEndPTS,
                                        kVOBUEndSeqPTS, kCellTime, kGetNonSeamless, kSetNonSeamless,
                                        kGetDVDHighlightPacket};
}  // namespace

// The base is given store_ before that member's own initialiser zeroes it, so anything a base
// constructor wrote there would be lost.
CQELDVDPCIPacket::CQELDVDPCIPacket() noexcept : CNavObject(kProperties, store_) {
  RefPtr<IQELDVDHighlightPacket> highlight;
  if (Succeeded(QelCreateInstance(CLSID_QELDVDHighlightPacket, highlight.Out())) && highlight) {
    // The cast must come before the move, which empties the local pointer. highlightObject_ holds
    // no reference and relies on highlight_; it is null if the created object is of another class.
    highlightObject_ = dynamic_cast<CQELDVDHighlightPacket*>(highlight.Get());
    highlight_ = std::move(highlight);
  }
}

std::span<const TNavProperty> CQELDVDPCIPacket::Properties() noexcept { return kProperties; }

void* CQELDVDPCIPacket::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDPCIPacket, IQELDVDPCIPacket>(),
      InterfaceEntry<CQELDVDPCIPacket, IDispatch, IQELDVDPCIPacket>(),
  };
  return LookupInterface(this, kTable, iid);
}

HRESULT CQELDVDPCIPacket::GetObjectMember(const TNavProperty&, int32_t, IDispatch** out) noexcept {
  // A missing highlight is not an error here: the caller gets S_OK with a null pointer.
  if (!out) return E_POINTER;
  *out = highlight_.Get();
  // The caller receives its own reference and must release it.
  if (*out) (*out)->AddRef();
  return S_OK;
}

// Each line defines the get_ and put_ pair declared in the header, so the type given here must
// match that declaration.
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, LBA, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, APSFlags, int16_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, UserOperationsFlags, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, VOBUStartPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, VOBUEndPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, VOBUEndSeqPTS, uint32_t)
QELPS_NAV_PROPERTY(CQELDVDPCIPacket, CellTime, uint32_t)

HRESULT CQELDVDPCIPacket::GetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t* pVal) {
  return GetAs(kGetNonSeamless, pVal, Angle);
}

HRESULT CQELDVDPCIPacket::SetNonSeamlessAngleRelativeOffset(int32_t Angle, uint32_t nVal) {
  return PutAs(kSetNonSeamless, nVal, Angle);
}

HRESULT CQELDVDPCIPacket::GetDVDHighlightPacket(IQELDVDHighlightPacket** pVal) {
  // The output is cleared before the copy, so the caller never sees an old pointer value if CopyTo
  // writes nothing.
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return highlight_.CopyTo(pVal);
}

HRESULT CreateQELDVDPCIPacket(IUnknown* outer, const IID& iid, void** out) noexcept {
  return CreateComponent<CQELDVDPCIPacket>(outer, iid, out);
}

}  // namespace qelps::nav
