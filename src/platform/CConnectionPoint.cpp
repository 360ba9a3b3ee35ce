/*
 * Keeps the sinks advised on one outgoing interface, delivers events to them and builds snapshot
 * enumerators over connections and points. Advise appends a sink and Unadvise empties its slot,
 * both under mutex_, so a slot's position can serve as the cookie. Fire and EnumConnections take
 * their own references under that lock and work on the copied list afterwards. The lock is not
 * recursive, so sinks are invoked and released only once it is free.
 */
#include "platform/CConnectionPoint.h"

#include <new>
#include <utility>

#include "platform/CComponent.h"

namespace qelps {

namespace {

// Item policies of the two enumerators: what Next hands out for one entry.
struct TConnectionItem {
  using Item = CONNECTDATA;
  using Enum = IEnumConnections;
  // The reference added here belongs to whoever receives the copy; Drop is its counterpart.
  static Item Copy(const Item& d) {
    if (d.pUnk) d.pUnk->AddRef();
    return d;
  }
  static void Drop(Item& d) {
    if (d.pUnk) d.pUnk->Release();
  }
};

struct TPointItem {
  using Item = IConnectionPoint*;
  using Enum = IEnumConnectionPoints;
  static Item Copy(Item p) {
    if (p) p->AddRef();
    return p;
  }
  static void Drop(Item& p) {
    if (p) p->Release();
  }
};

// A snapshot enumerator: it owns a reference to every entry it lists.
template <class Policy>
class CEnumerator final : public CComponent, public Policy::Enum {
  using Item = typename Policy::Item;
  using Enum = typename Policy::Enum;

 public:
  // Adds no references: those already counted in items pass to the enumerator.
  explicit CEnumerator(std::vector<Item> items, size_t at = 0) : items_(std::move(items)), at_(at) {}
  QELPS_COMPONENT_UNKNOWN()

  HRESULT Next(uint32_t count, Item* out, uint32_t* fetched) override {
    if (fetched) *fetched = 0;
    if (!out) return E_POINTER;
    // Several entries need the count of those handed out.
    if (count > 1 && !fetched) return E_POINTER;
    uint32_t n = 0;
    while (n < count && at_ < items_.size()) out[n++] = Policy::Copy(items_[at_++]);
    if (fetched) *fetched = n;
    // With 5 entries and at_ at 3, Next(4) hands out 2, sets fetched to 2 and answers S_FALSE; a
    // count of 0 answers S_OK.
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(uint32_t count) override {
    // at_ never passes items_.size(), so this cannot wrap, and comparing with the remainder avoids
    // an overflowing sum.
    const size_t left = items_.size() - at_;
    if (count > left) {
      at_ = items_.size();
      return S_FALSE;
    }
    at_ += count;
    return S_OK;
  }
  HRESULT Reset() override {
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(Enum** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    try {
      std::vector<Item> copy;
      // Reserving first means push_back cannot throw once Copy has added a reference, so a failure
      // here leaves nothing to undo.
      copy.reserve(items_.size());
      for (const Item& i : items_) copy.push_back(Policy::Copy(i));
      return Create(std::move(copy), at_, out);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Takes over the references of items.
  static HRESULT Create(std::vector<Item> items, size_t at, Enum** out) {
    CEnumerator* e = nullptr;
    try {
      e = new CEnumerator(std::move(items), at);
    } catch (const std::bad_alloc&) {
      // The allocation runs before the constructor's arguments are evaluated, so items is still
      // full here and its references can be dropped.
      for (Item& i : items) Policy::Drop(i);
      return E_OUTOFMEMORY;
    }
    // The count starts at 0; this is the caller's reference.
    e->InnerUnknown()->AddRef();
    *out = static_cast<Enum*>(e);
    return S_OK;
  }

 private:
  // Reached through the last Release. Entries already handed out by Next are dropped too, as the
  // receiver holds a separate reference.
  ~CEnumerator() override {
    for (Item& i : items_) Policy::Drop(i);
  }
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CEnumerator, Enum>()};
    return LookupInterface(this, kTable, iid);
  }

  std::vector<Item> items_;
  size_t at_;
};

}  // namespace

HRESULT CConnectionPoint::QueryInterface(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* out) {
  if (!out) return E_POINTER;
  *out = iid_;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  *out = &container_;
  container_.AddRef();
  return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
  if (cookie) *cookie = 0;
  if (!sink || !cookie) return E_POINTER;
  RefPtr<IDispatch> events;
  // The pointer answered for iid_ is held as IDispatch, so the outgoing interface must derive from
  // it. A sink without iid_ is accepted through plain IDispatch.
  sink->QueryInterface(iid_, events.OutVoid());
  if (!events) events = QueryAs<IDispatch>(sink);
  if (!events) return CONNECT_E_CANNOTCONNECT;
  std::lock_guard lock(mutex_);
  // Emptied slots count too, since the cookie is the new size and must fit 32 bits.
  if (sinks_.size() >= UINT32_MAX) return CONNECT_E_ADVISELIMIT;
  try {
    sinks_.push_back(std::move(events));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  *cookie = static_cast<uint32_t>(sinks_.size());
  return S_OK;
}

HRESULT CConnectionPoint::Unadvise(uint32_t cookie) {
  RefPtr<IDispatch> gone;
  {
    std::lock_guard lock(mutex_);
    // After three Advise calls, Unadvise(2) empties entry 1 and the size stays 3, so the next
    // cookie is 4; a second Unadvise(2) fails here.
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    gone = std::move(sinks_[cookie - 1]);
    sinks_[cookie - 1] = nullptr;
  }
  // The sink is released outside the lock: its destructor may call back.
  return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(IEnumConnections** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<CONNECTDATA> items;
  try {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < sinks_.size(); ++i) {
      if (!sinks_[i]) continue;
      // Stored before AddRef: if push_back throws, items lists exactly the references the handler
      // must release.
      items.push_back({sinks_[i].Get(), static_cast<uint32_t>(i + 1)});
      sinks_[i]->AddRef();
    }
  } catch (const std::bad_alloc&) {
    for (CONNECTDATA& d : items) d.pUnk->Release();
    return E_OUTOFMEMORY;
  }
  return CEnumerator<TConnectionItem>::Create(std::move(items), 0, out);
}

void CConnectionPoint::Fire(DISPID id, const VARIANT* args, uint32_t count) {
  std::vector<RefPtr<IDispatch>> now;
  {
    std::lock_guard lock(mutex_);
    for (const RefPtr<IDispatch>& s : sinks_) {
      // The copied reference keeps a sink alive if it is unadvised during delivery; it still gets
      // this event.
      if (s) now.push_back(s);
    }
  }
  std::vector<VARIANT> reversed(args, args + count);
  // Three arguments a, b, c become c, b, a: one swap, the middle stays.
  for (uint32_t i = 0; i < count / 2; ++i) std::swap(reversed[i], reversed[count - 1 - i]);
  for (const RefPtr<IDispatch>& sink : now) {
    // Every sink gets its own copy: a sink may change the arguments it was given.
    std::vector<VARIANT> call = reversed;
    DISPPARAMS params{call.data(), nullptr, count, 0};
    VARIANT result;
    // Initialised so that VarClear is valid even when the sink writes no result.
    VarInit(&result);
    sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VarClear(&result);
  }
}

void CConnectionPoint::DisconnectAll() noexcept {
  std::vector<RefPtr<IDispatch>> gone;
  {
    std::lock_guard lock(mutex_);
    // Swapping allocates nothing, and gone outlives the lock, so the releases run after it is
    // freed.
    gone.swap(sinks_);
  }
}

HRESULT CreateConnectionPointEnumerator(const std::vector<RefPtr<IConnectionPoint>>& points,
                                        IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<IConnectionPoint*> items;
  try {
    for (const RefPtr<IConnectionPoint>& p : points) items.push_back(TPointItem::Copy(p.Get()));
  } catch (const std::bad_alloc&) {
    for (IConnectionPoint*& p : items) TPointItem::Drop(p);
    return E_OUTOFMEMORY;
  }
  // Create takes over the references even when it fails, so no cleanup follows.
  return CEnumerator<TPointItem>::Create(std::move(items), 0, out);
}

}  // namespace qelps
