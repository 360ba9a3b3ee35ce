#pragma once

#include "qelps/ComPtr.h"

namespace qelps {

// Inside the library the same smart pointer also holds CRefCounted objects (packets, storages,
// pools); one class serves both.
template <class T>
using RefPtr = ComPtr<T>;

}  // namespace qelps
