/*
 * Generates the get and put methods of value-holder properties: a class names a property and its
 * member, and the macro expands to two overrides working on that member. Getters go through
 * AnswerValue or GetByteArray, which check the out pointer before writing. Scalar setters just
 * store and answer S_OK, while byte-array setters can fail.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qelps/Result.h"
#include "qelps/Variant.h"

namespace qelps {

// Helpers for the value-holder properties of the format description objects.

template <class T>
HRESULT AnswerValue(T* out, T value) noexcept {
  // T is deduced from both arguments, so their types must agree exactly: an int32_t pointer with a
  // double value does not compile, where a plain assignment would convert silently.
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Byte-array property: put copies the caller's array (null clears), get hands out a new
// array with lower bound 0 (null when none is held).
HRESULT PutByteArray(std::optional<std::vector<uint8_t>>& field, const SAFEARRAY* value) noexcept;
// A null array with S_OK means nothing is held, with E_OUTOFMEMORY that the copy failed, so
// callers must look at the code too.
HRESULT GetByteArray(const std::optional<std::vector<uint8_t>>& field, SAFEARRAY** out) noexcept;

}  // namespace qelps

// QELPS_INT_PROPERTY(Width, width_) gives get_Width and put_Width on width_. Both are overrides,
// so a base interface must declare them with these signatures.
#define QELPS_INT_PROPERTY(Name, member)                                                   \
  ::qelps::HRESULT get_##Name(int32_t* v) override { return ::qelps::AnswerValue(v, member); } \
  ::qelps::HRESULT put_##Name(int32_t v) override {                                        \
    member = v;                                                                            \
    return ::qelps::S_OK;                                                                  \
  }

#define QELPS_DOUBLE_PROPERTY(Name, member)                                                \
  ::qelps::HRESULT get_##Name(double* v) override { return ::qelps::AnswerValue(v, member); } \
  ::qelps::HRESULT put_##Name(double v) override {                                         \
    member = v;                                                                            \
    return ::qelps::S_OK;                                                                  \
  }

// Stored as true (-1) or false (0) whatever non-zero value is put.
#define QELPS_BOOL_PROPERTY(Name, member)                                                  \
  ::qelps::HRESULT get_##Name(::qelps::VARIANT_BOOL* v) override {                         \
    return ::qelps::AnswerValue(v, ::qelps::ToVariantBool(member));                        \
  }                                                                                        \
  ::qelps::HRESULT put_##Name(::qelps::VARIANT_BOOL v) override {                          \
    member = v != 0;                                                                       \
    return ::qelps::S_OK;                                                                  \
  }

// member must be a std::optional<std::vector<uint8_t>>, since both helpers take it by reference.
#define QELPS_BYTES_PROPERTY(Name, member)                                                 \
  ::qelps::HRESULT get_##Name(::qelps::SAFEARRAY** v) override {                           \
    return ::qelps::GetByteArray(member, v);                                               \
  }                                                                                        \
  ::qelps::HRESULT put_##Name(::qelps::SAFEARRAY* v) override { return ::qelps::PutByteArray(member, v); }
