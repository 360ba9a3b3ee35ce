/*
 * Completes the shared sample base by supplying the interface table it needs; all handling of
 * bytes, times and flags is inherited from CSampleDataImpl.
 */
#pragma once

#include "samples/CSampleDataImpl.h"

namespace qelps {

// A plain data sample (ISampleData).
class CSampleData final : public CSampleDataImpl<ISampleData> {
 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CSampleData, ISampleData>(),
        InterfaceEntry<CSampleData, IDispatch>(),
    };
    return LookupInterface(this, kTable, iid);
  }
};

}  // namespace qelps
