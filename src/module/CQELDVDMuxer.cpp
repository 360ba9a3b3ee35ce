/*
 * Exposes the DVD multiplexing engine through COM-style interfaces. Interface operations enter the
 * object's lock, forward to dvd or its navigation state, and answer with an HRESULT. Data goes in
 * through SendData and comes out through ReceiveData, which also announces the cells finished on
 * the way as events. The indexed getters read the engine's cell and VOBU records and answer -1
 * where there is no such record.
 */
#include "module/CQELDVDMuxer.h"

#include <string_view>

#include "qelps/Variant.h"

namespace qelps {

namespace {

constexpr char16_t kShrinkerMode[] = u"SHRINKER_MODE";
constexpr int32_t kNavPackSize = 2048;

}  // namespace

// Both members take references to this object. Its base classes are already built at that point,
// and dvd is built before events because it is declared first.
CQELDVDMuxer::CQELDVDMuxer()
    : dvd(*this), events(*static_cast<IConnectionPointContainer*>(this), *this, IID__IQELDVDMuxerEvents) {}

// Disconnects while dvd and events both still exist; members are destroyed only after this body.
CQELDVDMuxer::~CQELDVDMuxer() { events.DisconnectAll(); }

void* CQELDVDMuxer::FindInterface(const IID& iid) noexcept {
  static constexpr TInterfaceEntry kTable[] = {
      InterfaceEntry<CQELDVDMuxer, IQELDVDMuxerParams>(),
      InterfaceEntry<CQELDVDMuxer, IConnectionPointContainer>(),
  };
  // Only the two interfaces added here are looked up first; the base resolves the rest, including
  // IQELDVDMuxer.
  if (void* p = LookupInterface(this, kTable, iid)) return p;
  return Base::FindInterface(iid);
}

HRESULT CQELDVDMuxer::Reset(int32_t StreamPreset) {
  // The lambda returns nothing, so the answer is S_OK unless the engine throws.
  return lock_.Run([&] { dvd.Reset(StreamPreset); });
}

HRESULT CQELDVDMuxer::ReceiveData(int32_t Mode, IUnknown** pData) {
  // The pointer is checked and cleared before the lock is taken, so an exception inside the engine
  // leaves the caller with null, not an old value.
  if (!pData) return E_POINTER;
  *pData = nullptr;
  return lock_.Run([&] {
    ISampleData* sample = nullptr;
    std::vector<TFinishedCell> finished;
    const HRESULT hr = dvd.ReceiveData(Mode, &sample, finished);
    *pData = sample;
    // Events fire after the sample is handed over but with the lock still held, so handlers run
    // inside this call and delay other threads' operations. They do not change hr, the engine's
    // own answer.
    for (const TFinishedCell& c : finished) {
      VARIANT args[2];
      VarInit(&args[0]);
      VarInit(&args[1]);
      args[0].vt = VT_I4;
      args[0].lVal = c.vobId;
      args[1].vt = VT_I4;
      args[1].lVal = c.cellId;
      events.Fire(mux_dispid::OnFinalizeCell, args, 2);
    }
    return hr;
  });
}

HRESULT CQELDVDMuxer::SendData(uint16_t StreamID, IUnknown* pData) {
  return lock_.Run([&] { dvd.SendData(StreamID, pData); });
}

HRESULT CQELDVDMuxer::put_SectorSize(int32_t v) {
  return lock_.Run([&] {
    // With 100 bytes of padding the smallest sector accepted is 2148. The base then applies its
    // own limits: with 3000 bytes of padding, 5048 passes here but fails there, as padding may not
    // exceed half the sector. The base call locks again on the same thread, so the mutex must be
    // re-entrant.
    if (v < kNavPackSize + packWriter->PaddingSize) return E_INVALIDARG;
    return Base::put_SectorSize(v);
  });
}

HRESULT CQELDVDMuxer::put_PaddingSize(int32_t v) {
  return lock_.Run([&] {
    // The mirror of the sector check: a 2048-byte sector leaves room for no padding, so enlarge
    // the sector first. Negative values are refused by the base.
    if (v > packWriter->SectorSize - kNavPackSize) return E_INVALIDARG;
    return Base::put_PaddingSize(v);
  });
}

HRESULT CQELDVDMuxer::get_VOBID(int32_t* pVal) {
  return lock_.Get(pVal, [&] { return int32_t{dvd.nav.vobId}; });
}
HRESULT CQELDVDMuxer::put_VOBID(int32_t v) {
  return lock_.Run([&] { dvd.SetVobId(v); });
}
HRESULT CQELDVDMuxer::get_CELLID(int32_t* pVal) {
  return lock_.Get(pVal, [&] { return int32_t{dvd.nav.cellId}; });
}
HRESULT CQELDVDMuxer::put_CELLID(int32_t v) {
  return lock_.Run([&] { dvd.SetCellId(v); });
}
HRESULT CQELDVDMuxer::get_CurrentSector(int32_t* pVal) {
  // Keeps the low 32 bits of the counter, so 2147483648 reads back as -2147483648.
  return lock_.Get(pVal, [&] { return static_cast<int32_t>(static_cast<uint32_t>(packCounter)); });
}
HRESULT CQELDVDMuxer::put_CurrentSector(int32_t v) {
  return lock_.Run([&] { packCounter = v; });
}
HRESULT CQELDVDMuxer::get_AnalogProtectionSystem(int32_t* pVal) {
  return lock_.Get(pVal, [&] { return int32_t{dvd.nav.analogProtection}; });
}
HRESULT CQELDVDMuxer::put_AnalogProtectionSystem(int32_t v) {
  // Only the low 16 bits are kept: 65537 is stored as 1.
  return lock_.Run([&] { dvd.nav.analogProtection = static_cast<uint16_t>(v); });
}
HRESULT CQELDVDMuxer::get_UserOperationMask(int32_t* pVal) {
  return lock_.Get(pVal, [&] { return static_cast<int32_t>(dvd.nav.userOperationMask); });
}
HRESULT CQELDVDMuxer::put_UserOperationMask(int32_t v) {
  return lock_.Run([&] { dvd.nav.userOperationMask = static_cast<uint32_t>(v); });
}
HRESULT CQELDVDMuxer::CellAdd(int32_t VOBID, int32_t CELLID) {
  return lock_.Run([&] { dvd.CellAdd(VOBID, CELLID); });
}
HRESULT CQELDVDMuxer::FinalizeCell(VARIANT_BOOL /*Discontinuity*/, VARIANT_BOOL* Finalized) {
  return lock_.Get(Finalized, [] { return VARIANT_FALSE; });
}
HRESULT CQELDVDMuxer::get_CELLsCount(int32_t* pVal) {
  return lock_.Get(pVal, [&] { return dvd.CellsCount(); });
}
HRESULT CQELDVDMuxer::get_VOBUsCount(int32_t CellIndex, int32_t* pVal) {
  return lock_.Get(pVal, [&]() -> int32_t {
    const TCellRecord* c = dvd.Cell(CellIndex);
    // -1 marks an unknown cell, while 0 is a known cell that has no VOBUs yet.
    return c ? static_cast<int32_t>(c->vobus.size()) : -1;
  });
}
HRESULT CQELDVDMuxer::get_VOBUStartPTM(int32_t CellIndex, int32_t VobuIndex, int64_t* pVal) {
  return lock_.Get(pVal, [&]() -> int64_t {
    const TVobuRecord* r = dvd.Vobu(CellIndex, VobuIndex);
    return r ? r->startPtm : -1;
  });
}
HRESULT CQELDVDMuxer::get_VOBUStartSector(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) {
  return VobuValue(CellIndex, VobuIndex, pVal, [](const TVobuRecord& r) { return r.startSector; });
}
HRESULT CQELDVDMuxer::get_VOBUSectorsCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) {
  return VobuValue(CellIndex, VobuIndex, pVal, [](const TVobuRecord& r) { return r.sectorCount; });
}
HRESULT CQELDVDMuxer::get_VOBUFramesCount(int32_t CellIndex, int32_t VobuIndex, int32_t* pVal) {
  return VobuValue(CellIndex, VobuIndex, pVal, [](const TVobuRecord& r) { return r.frameCount; });
}
HRESULT CQELDVDMuxer::put_LastPTM(int32_t v) {
  return lock_.Run([&] { dvd.nav.vobEndPtm = v; });
}

HRESULT CQELDVDMuxer::SetAdditionalParam(BSTR ParamName, VARIANT ParamValue) {
  return lock_.Run([&] {
    // The name must match exactly and the value must be a VT_BOOL, where anything nonzero means
    // true. Other names or types are ignored and still answer S_OK.
    if (BstrView(ParamName) == std::u16string_view(kShrinkerMode) && ParamValue.vt == VT_BOOL) {
      dvd.SetShrinkMode(ParamValue.boolVal != 0);
    }
    return S_OK;
  });
}

HRESULT CQELDVDMuxer::EnumConnectionPoints(IEnumConnectionPoints** out) {
  return lock_.Run([&] {
    // The object has a single event source, so the enumeration holds one entry.
    std::vector<RefPtr<IConnectionPoint>> points{RefPtr<IConnectionPoint>(&events)};
    return CreateConnectionPointEnumerator(points, out);
  });
}

HRESULT CQELDVDMuxer::FindConnectionPoint(const IID& iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return lock_.Run([&] {
    if (!(iid == events.ConnectionInterface())) return CONNECT_E_NOCONNECTION;
    *out = &events;
    // The caller receives its own reference and must release it.
    events.AddRef();
    return S_OK;
  });
}

HRESULT CreateQELDVDMuxer(IUnknown* outer, const IID& iid, void** out) {
  return CreateComponent<CQELDVDMuxer>(outer, iid, out);
}

}  // namespace qelps
