/*
 * Exercises the platform layer's object lifetime rules: interface lookup and shared counting on a
 * component, aggregation under an outer object, the RefPtr and ComPtr holders, and the recursive
 * mutex. The helper classes make lifetime visible, either by bumping an int owned by the test on
 * destruction or by exposing their raw count. Expected counts depend on statement order, because
 * each holder created, moved or reset earlier in a test changes the next number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/CComponent.h"
#include "platform/CMutex.h"
#include "platform/CRefCounted.h"
#include "platform/RefPtr.h"
#include "qelps/ComPtr.h"
#include "qelps/Factory.h"
#include "qelps/Samples.h"

namespace qelps {
namespace {

inline constexpr IID IID_IFirst = MakeGuid("{11111111-0000-0000-0000-000000000001}");
inline constexpr IID IID_ISecond = MakeGuid("{11111111-0000-0000-0000-000000000002}");

// IFirst and ISecond each derive from IDispatch separately, so a class implementing both contains
// two distinct IDispatch bases.
struct IFirst : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_IFirst; }
  virtual int32_t First() = 0;
};
struct ISecond : IDispatch {
  static constexpr const IID& Iid() noexcept { return IID_ISecond; }
  virtual int32_t Second() = 0;
};

// Two dual interfaces on one object: the this-adjustment differs per interface.
class CTwoFaced final : public CComponent, public IFirst, public ISecond {
 public:
  explicit CTwoFaced(int* destroyed) : destroyed_(destroyed) {}
  ~CTwoFaced() override { ++*destroyed_; }
  QELPS_COMPONENT_UNKNOWN()
  QELPS_COMPONENT_NO_DISPATCH()
  int32_t First() override { return 1; }
  int32_t Second() override { return 2; }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    // The IDispatch entry names IFirst as its route, since a direct cast from CTwoFaced to
    // IDispatch would be ambiguous. Every query for IDispatch therefore yields the one inside
    // IFirst.
    static constexpr TInterfaceEntry kTable[] = {
        InterfaceEntry<CTwoFaced, IFirst>(),
        InterfaceEntry<CTwoFaced, ISecond>(),
        InterfaceEntry<CTwoFaced, IDispatch, IFirst>(),
    };
    return LookupInterface(this, kTable, iid);
  }

 private:
  // Points at a counter in the test body, which must outlive the object because the destructor
  // writes through it.
  int* destroyed_;
};

TEST(Component, QueryInterfaceAnswersAdjustedPointersAndOneIdentity) {
  int destroyed = 0;
  {
    ComPtr<IFirst> first;
    ASSERT_EQ(CreateComponent<CTwoFaced>(nullptr, IID_IFirst, first.OutVoid(), &destroyed), S_OK);
    auto second = QueryAs<ISecond>(first);
    ASSERT_TRUE(second);
    EXPECT_NE(static_cast<void*>(first.Get()), static_cast<void*>(second.Get()));
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(QueryAs<IUnknown>(first).Get(), QueryAs<IUnknown>(second).Get());
    auto dispatch = QueryAs<IDispatch>(second);
    ASSERT_TRUE(dispatch);
    // The query started from ISecond, yet the table routes IDispatch through IFirst, so the
    // address matches first and not second.
    EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(first.Get()));

    // A non-null starting value proves that the failed query itself clears the output.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(IID_ISampleData, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(first->QueryInterface(IID_IFirst, nullptr), E_POINTER);

    // All interfaces share one count.
    EXPECT_EQ(first->AddRef(), 4u);  // first, second, dispatch and this one
    // Releasing through second undoes the AddRef made through first, leaving the three smart
    // pointers: 4 - 1 = 3.
    EXPECT_EQ(second->Release(), 3u);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Component, CreationFailsCleanly) {
  int destroyed = 0;
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateComponent<CTwoFaced>(nullptr, IID_ISampleData, &out, &destroyed), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(destroyed, 1);  // the unwanted object is gone
  EXPECT_EQ(CreateComponent<CTwoFaced>(nullptr, IID_IFirst, nullptr, &destroyed), E_POINTER);
}

// A controlling object that aggregates a sample and exposes its ISampleData as its own.
class COuter final : public IUnknown {
 public:
  COuter() {
    EXPECT_EQ(QelCreateInstance(CLSID_SampleData, this, IID_IUnknown, reinterpret_cast<void**>(&inner_)), S_OK);
  }
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IUnknown) {
      *out = this;
      AddRef();
      return S_OK;
    }
    if (iid == IID_ISampleData) return inner_->QueryInterface(iid, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const uint32_t left = --refs_;
    if (left == 0) {
      inner_->Release();
      delete this;
    }
    return left;
  }
  // Initialised before the constructor body runs, so the count is already 1 when `this` is handed
  // to the inner object as its controller.
  uint32_t refs_ = 1;
  // An owning raw pointer to the inner object's own unknown; the reference is given back in
  // Release.
  IUnknown* inner_ = nullptr;
};

TEST(Component, AggregatedObjectDelegatesToItsOuter) {
  auto* outer = new COuter;
  ASSERT_NE(outer->inner_, nullptr);
  ComPtr<ISampleData> sample;
  ASSERT_EQ(outer->QueryInterface(IID_ISampleData, sample.OutVoid()), S_OK);
  EXPECT_EQ(outer->refs_, 2u);  // the inner interface counts on the outer object
  // Identity through the inner interface is the outer object.
  EXPECT_EQ(QueryAs<IUnknown>(sample).Get(), static_cast<IUnknown*>(outer));
  EXPECT_EQ(sample->Allocate(8), S_OK);
  // The inner unknown stays the inner object's own identity.
  ComPtr<IUnknown> innerIdentity;
  ASSERT_EQ(outer->inner_->QueryInterface(IID_IUnknown, innerIdentity.OutVoid()), S_OK);
  EXPECT_EQ(innerIdentity.Get(), outer->inner_);
  innerIdentity.Reset();
  // Both holders must be emptied before the final outer->Release(), or their destructors would
  // later call into a deleted object.
  sample.Reset();
  EXPECT_EQ(outer->refs_, 1u);
  outer->Release();  // frees the inner object too (leak check under ASan)
}

class CCounted final : public CRefCounted {
 public:
  explicit CCounted(int* destroyed) : destroyed_(destroyed) {}
  ~CCounted() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

TEST(RefPtr, HoldsCountedObjectsAndOutParameters) {
  int destroyed = 0;
  {
    RefPtr<CCounted> a = MakeRef<CCounted>(&destroyed);
    EXPECT_EQ(a->RefCount(), 1u);
    RefPtr<CCounted> b = a;
    EXPECT_EQ(a->RefCount(), 2u);
    // A move transfers b's reference, so the count stays at 2, now held by a and c.
    RefPtr<CCounted> c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(a->RefCount(), 2u);
    c = c;  // self-assignment keeps the object
    EXPECT_EQ(a->RefCount(), 2u);
    c.Reset();
    // Detach gives up the pointer without releasing it and Adopt takes it over without adding a
    // reference. The count stays 1 throughout, so leaving the scope destroys the object exactly
    // once.
    CCounted* raw = a.Detach();
    EXPECT_EQ(raw->RefCount(), 1u);
    auto adopted = RefPtr<CCounted>::Adopt(raw);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);

  ComPtr<ISampleData> sample;
  ASSERT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_ISampleData, sample.OutVoid()), S_OK);
  ISampleData* first = sample.Get();
  // Out() releases the old object before the slot is refilled.
  ASSERT_EQ(QelCreateInstance(CLSID_SampleData, nullptr, IID_ISampleData, sample.OutVoid()), S_OK);
  EXPECT_NE(sample.Get(), nullptr);
  (void)first;
  ISampleData* copy = nullptr;
  EXPECT_EQ(sample.CopyTo(&copy), S_OK);
  // CopyTo added a reference for copy, so releasing it takes the count from 2 to 1, the one sample
  // still holds.
  EXPECT_EQ(copy->Release(), 1u);
}

TEST(Mutex, OwnerMayLockAgainAndOthersWait) {
  CMutex mutex;
  {
    CMutexGuard outer(mutex);
    CMutexGuard inner(mutex);  // a call back into the object from inside an operation
    std::atomic<bool> acquired{false};
    // The attempt needs a second thread because the owner's own TryLock would succeed. Unlocking
    // on success keeps an unexpected acquisition from leaving the mutex held by a finished thread.
    std::thread other([&] { acquired = mutex.TryLock(); if (acquired) mutex.Unlock(); });
    other.join();
    EXPECT_FALSE(acquired);
  }
  // Succeeds only if both guards have unlocked, showing that each nested lock is matched by its
  // own unlock.
  std::thread after([&] {
    EXPECT_TRUE(mutex.TryLock());
    mutex.Unlock();
  });
  after.join();
}

}  // namespace
}  // namespace qelps
