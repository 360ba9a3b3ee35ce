#pragma once

#include <cstdint>

#include "qelps/Unknown.h"

namespace qelps::nav {

// Value type of a navigation object property as it crosses the interface.
enum class ENavType : uint8_t { UInt32, Int32, UInt16, Int16, Bool, Bytes, Object, Derived };

// How a member is reached: a get/put property, a read-only property, or one half of a
// Get.../Set... method pair (each with its own dispatch id, both on one stored value).
enum class ENavAccess : uint8_t { Property, ReadOnly, Getter, Setter };

// One member of a navigation object's interface and where its value is kept. Numbers live in
// the object's value array from `slot` on (count x count2 entries, row by row); byte arrays
// in the object's array list at index `slot`.
struct TNavProperty {
  const char* name;
  DISPID id;
  ENavType type;
  ENavAccess access;
  uint8_t bits;            // storage width of numbers: 32, 16 or 8 (booleans 16)
  uint16_t slot;
  uint8_t count = 0;       // range of the first index; 0 = not indexed
  uint8_t count2 = 0;      // range of the second index; 0 = none
  bool keepOutput = false; // an index out of range leaves a getter's output as it was (else 0)
  const char* parameters[4] = {};  // parameter names, in order, for late binding

  constexpr uint32_t Indices() const noexcept { return (count ? 1u : 0u) + (count2 ? 1u : 0u); }
  constexpr uint32_t Entries() const noexcept { return uint32_t(count ? count : 1) * (count2 ? count2 : 1); }
  constexpr bool InRange(int32_t i, int32_t j) const noexcept {
    return (count ? uint32_t(i) < count : i == 0) && (count2 ? uint32_t(j) < count2 : j == 0);
  }
  constexpr uint32_t SlotOf(int32_t i, int32_t j) const noexcept {
    return slot + uint32_t(i) * (count2 ? count2 : 1) + uint32_t(j);
  }
};

}  // namespace qelps::nav
