#pragma once
// A connection point of an event source: the advised sinks of one outgoing interface, their
// cookies, the enumerators, and event delivery. It lives inside its container object and
// shares that object's reference count; the container answers FindConnectionPoint with it.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/RefPtr.h"
#include "qelps/ConnectionPoint.h"
#include "qelps/Variant.h"

namespace qelps {

class CConnectionPoint final : public IConnectionPoint {
 public:
  // owner: the container's identity (references go to it); iid: the outgoing interface.
  CConnectionPoint(IUnknown& owner, IConnectionPointContainer& container, const IID& iid) noexcept
      : owner_(owner), container_(container), iid_(iid) {}
  CConnectionPoint(const CConnectionPoint&) = delete;
  CConnectionPoint& operator=(const CConnectionPoint&) = delete;

  // IUnknown: the connection point's own identity; the count is the container's.
  HRESULT QueryInterface(const IID& iid, void** out) override;
  uint32_t AddRef() override { return owner_.AddRef(); }
  uint32_t Release() override { return owner_.Release(); }

  // IConnectionPoint
  HRESULT GetConnectionInterface(IID* out) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
  HRESULT Unadvise(uint32_t cookie) override;
  HRESULT EnumConnections(IEnumConnections** out) override;

  // Calls Invoke(id) with the arguments (first argument first; they are passed in reverse
  // order as dispatch expects) on every sink advised when the call begins. A sink that fails,
  // or that advises or unadvises sinks from inside the call, does not stop the others.
  void Fire(DISPID id, const VARIANT* args, uint32_t count);

  // Releases every sink (the container is going away).
  void DisconnectAll() noexcept;

  const IID& ConnectionInterface() const noexcept { return iid_; }

 private:
  IUnknown& owner_;
  IConnectionPointContainer& container_;
  IID iid_;
  mutable std::mutex mutex_;
  // Cookie n names entry n - 1; an unadvised entry stays empty so cookies are never reused.
  std::vector<RefPtr<IDispatch>> sinks_;
};

// An enumerator over exactly the given connection points (each holding a reference).
HRESULT CreateConnectionPointEnumerator(const std::vector<RefPtr<IConnectionPoint>>& points,
                                        IEnumConnectionPoints** out);

}  // namespace qelps
