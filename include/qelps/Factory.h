#pragma once

#include "qelps/Guid.h"
#include "qelps/Result.h"
#include "qelps/Unknown.h"

namespace qelps {

// Creates an object of class `clsid` and answers its interface `iid` (one reference) in *out.
// outer: the controlling object when aggregating; iid must then be IID_IUnknown and *out is
// the inner object's own identity.
// CLASS_E_CLASSNOTAVAILABLE: no such class; E_POINTER: null out; CLASS_E_NOAGGREGATION: outer
// with an iid other than IID_IUnknown; E_NOINTERFACE: the class lacks iid; E_OUTOFMEMORY.
// *out is null on every failure.
HRESULT QelCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** out) noexcept;

// Typed form: QelCreateInstance(CLSID_SampleData, &sample) with ISampleData* sample.
template <class I>
HRESULT QelCreateInstance(const CLSID& clsid, I** out) noexcept {
  return QelCreateInstance(clsid, nullptr, I::Iid(), reinterpret_cast<void**>(out));
}

}  // namespace qelps
