#pragma once

// Outgoing interfaces: an object that fires events is a connection point container with one
// connection point per outgoing interface. A host advises a sink (an object answering the
// outgoing interface, or IDispatch) and receives a cookie; Unadvise with that cookie ends the
// connection. Events reach every advised sink through IDispatch::Invoke.

#include <cstdint>

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

inline constexpr IID IID_IConnectionPointContainer = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IEnumConnectionPoints = MakeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPoint = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IEnumConnections = MakeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");

struct IConnectionPoint;
struct IConnectionPointContainer;

// One advised sink as an enumerator hands it out: the sink holds one reference that the
// receiver releases.
struct CONNECTDATA {
  IUnknown* pUnk;
  uint32_t dwCookie;
};

// Enumerators: Next fills up to count entries (S_FALSE when fewer were left), Skip passes
// over entries, Reset returns to the start, Clone copies the position.
struct IEnumConnections : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IEnumConnections; }
  virtual HRESULT Next(uint32_t count, CONNECTDATA* out, uint32_t* fetched) = 0;  // 3
  virtual HRESULT Skip(uint32_t count) = 0;                                      // 4
  virtual HRESULT Reset() = 0;                                                   // 5
  virtual HRESULT Clone(IEnumConnections** out) = 0;                             // 6
};

struct IEnumConnectionPoints : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IEnumConnectionPoints; }
  virtual HRESULT Next(uint32_t count, IConnectionPoint** out, uint32_t* fetched) = 0;  // 3
  virtual HRESULT Skip(uint32_t count) = 0;                                            // 4
  virtual HRESULT Reset() = 0;                                                         // 5
  virtual HRESULT Clone(IEnumConnectionPoints** out) = 0;                              // 6
};

struct IConnectionPoint : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IConnectionPoint; }
  // 3: the outgoing interface's identifier.
  virtual HRESULT GetConnectionInterface(IID* out) = 0;
  // 4: the container, one reference.
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // 5: CONNECT_E_CANNOTCONNECT when the sink answers neither the outgoing interface nor
  // IDispatch; E_POINTER for a null sink or cookie.
  virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
  // 6: CONNECT_E_NOCONNECTION for a cookie that names no current connection.
  virtual HRESULT Unadvise(uint32_t cookie) = 0;
  // 7: the current connections.
  virtual HRESULT EnumConnections(IEnumConnections** out) = 0;
};

struct IConnectionPointContainer : IUnknown {
  static constexpr const IID& Iid() noexcept { return IID_IConnectionPointContainer; }
  virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) = 0;                // 3
  // 4: CONNECT_E_NOCONNECTION when the object has no connection point for iid.
  virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** out) = 0;
};

}  // namespace qelps
