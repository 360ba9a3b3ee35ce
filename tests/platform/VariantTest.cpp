/*
 * Checks the string, byte array and variant helpers that carry values across the component
 * interface. The string and array tests cover allocation, length, bounds and locking; the
 * conversion tests feed a table of source values through VarChangeType and compare the outcome as
 * text. Ownership runs through all of it: strings and arrays made on their own are freed by hand,
 * while those placed in a variant belong to it and go when TVar clears it. A leak or a double free
 * shows up under a sanitizer, not in an assertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "qelps/Variant.h"

namespace qelps {
namespace {

// A variant that frees what it holds.
struct TVar {
  VARIANT v;
  // VarInit has to come first, since both the destructor and a conversion into v look at the type
  // tag.
  TVar() { VarInit(&v); }
  ~TVar() { VarClear(&v); }
  // A memberwise copy would share the string or array pointer, and both destructors would free it.
  TVar(const TVar&) = delete;
  TVar& operator=(const TVar&) = delete;
};

TEST(Bstr, KeepsLengthPrefixAndConvertsUtf8) {
  BSTR s = BstrFromUtf8("Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xAC!");  // two-byte and four-byte sequences
  ASSERT_NE(s, nullptr);
  // Counted in UTF-16 units: five for the text up to and including the space, two for the pair,
  // one for the exclamation mark.
  EXPECT_EQ(BstrLen(s), 8u);  // the four-byte sequence is a surrogate pair
  EXPECT_EQ(s[BstrLen(s)], u'\0');
  // The prefix counts bytes without the terminator: 8 units of 2 bytes make 16.
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(s)[-1], 16u);  // byte count before the text
  EXPECT_EQ(BstrToUtf8(s), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x8E\xAC!");
  BstrFree(s);

  // Embedded zeros belong to the string.
  const char16_t withZero[] = {u'a', 0, u'b'};
  // The array has no terminator, so the length must be given and nothing past it may be read.
  BSTR z = BstrAllocLen(withZero, 3);
  EXPECT_EQ(BstrLen(z), 3u);
  // The explicit 3 is needed because std::string would otherwise stop at the embedded zero.
  EXPECT_EQ(BstrToUtf8(z), std::string("a\0b", 3));
  BstrFree(z);

  // A null string counts as an empty one, and freeing it does nothing.
  EXPECT_EQ(BstrLen(nullptr), 0u);
  EXPECT_EQ(BstrToUtf8(nullptr), "");
  BstrFree(nullptr);
}

TEST(Bstr, ReplacesMalformedText) {
  // Bad input is replaced, not refused, with one U+FFFD for each rejected byte: the overlong form
  // has two bytes and gives two, the encoded surrogate has three and gives three.
  struct {
    const char* utf8;
    std::u16string expected;
  } cases[] = {
      {"a\x80z", u"a\uFFFDz"},          // stray continuation byte
      {"a\xC3", u"a\uFFFD"},            // truncated at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    BSTR s = BstrFromUtf8(c.utf8);
    EXPECT_EQ(BstrView(s), c.expected) << c.utf8;
    BstrFree(s);
  }
  // 0xD800 is the first half of a surrogate pair, and y cannot be its second half. In UTF-8 the
  // replacement character is EF BF BD.
  const char16_t lone[] = {u'x', 0xD800, u'y'};
  BSTR s = BstrAllocLen(lone, 3);
  EXPECT_EQ(BstrToUtf8(s), "x\xEF\xBF\xBDy");
  BstrFree(s);
}

TEST(SafeArray, EnforcesBoundsAndLocks) {
  // The arguments are the lower bound and the element count: -2 and 4 give the indices -2 to 1.
  // Each element is then set to its index plus 10, so the bytes are 8, 9, 10, 11.
  SAFEARRAY* sa = SafeArrayCreateBytes(-2, 4);
  ASSERT_NE(sa, nullptr);
  int32_t lower = 0, upper = 0;
  EXPECT_EQ(SafeArrayLowerBound(sa, &lower), S_OK);
  EXPECT_EQ(SafeArrayUpperBound(sa, &upper), S_OK);
  EXPECT_EQ(lower, -2);
  EXPECT_EQ(upper, 1);
  for (int32_t i = -2; i <= 1; ++i) EXPECT_EQ(SafeArrayPutByte(sa, i, static_cast<uint8_t>(i + 10)), S_OK);
  uint8_t b = 0;
  EXPECT_EQ(SafeArrayGetByte(sa, -2, &b), S_OK);
  EXPECT_EQ(b, 8);
  EXPECT_EQ(SafeArrayGetByte(sa, 1, &b), S_OK);
  EXPECT_EQ(b, 11);
  EXPECT_EQ(SafeArrayGetByte(sa, -3, &b), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetByte(sa, 2, &b), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayPutByte(sa, 2, 0), DISP_E_BADINDEX);

  uint8_t* data = nullptr;
  ASSERT_EQ(SafeArrayAccess(sa, &data), S_OK);
  // The raw pointer counts from zero whatever the lower bound, so data[0] is the element at index
  // -2.
  EXPECT_EQ(data[0], 8);
  // Destroying is refused while an access is open, and the array stays usable. Each access needs
  // one matching SafeArrayUnaccess; one more gives E_UNEXPECTED.
  EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccess(sa), S_OK);
  EXPECT_EQ(SafeArrayUnaccess(sa), E_UNEXPECTED);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(sa, &copy), S_OK);
  EXPECT_EQ(SafeArrayCount(copy), 4u);
  EXPECT_EQ(SafeArrayGetByte(copy, 0, &b), S_OK);
  // The copy keeps the lower bound: index 0 is the third byte, 0 + 10. Had the copy started at 0,
  // this would read 8.
  EXPECT_EQ(b, 10);
  EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // Empty arrays are valid; an upper bound past int32 is refused.
  SAFEARRAY* empty = SafeArrayCreateBytes(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SafeArrayUpperBound(empty, &upper), S_OK);
  // The upper bound is lower + count - 1, which for an empty array lies one below the lower bound.
  EXPECT_EQ(upper, -1);
  EXPECT_EQ(SafeArrayGetByte(empty, 0, &b), DISP_E_BADINDEX);
  SafeArrayDestroy(empty);
  // The last index would be the int32 maximum + 2 - 1, one more than the type can hold.
  EXPECT_EQ(SafeArrayCreateBytes(std::numeric_limits<int32_t>::max(), 2), nullptr);
}

// Source value builders.
void I2(VARIANT& v, int16_t x) { v.vt = VT_I2, v.iVal = x; }
// The builders overwrite tag and value without freeing anything, so they are meant for a variant
// that owns nothing yet.
void I4(VARIANT& v, int32_t x) { v.vt = VT_I4, v.lVal = x; }
void UI4(VARIANT& v, uint32_t x) { v.vt = VT_UI4, v.ulVal = x; }
void I8(VARIANT& v, int64_t x) { v.vt = VT_I8, v.llVal = x; }
void UI8(VARIANT& v, uint64_t x) { v.vt = VT_UI8, v.ullVal = x; }
void R8(VARIANT& v, double x) { v.vt = VT_R8, v.dblVal = x; }
// Takes the raw VARIANT_BOOL, where true is -1 and not 1.
void Bool(VARIANT& v, VARIANT_BOOL x) { v.vt = VT_BOOL, v.boolVal = x; }
// The new string belongs to the variant, whose VarClear frees it.
void Text(VARIANT& v, const char* s) { v.vt = VT_BSTR, v.bstrVal = BstrFromUtf8(s); }

// Result as comparable text: the target's value in decimal, "True"/"False", or the text.
std::string Describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2: return std::to_string(v.iVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_UI4: return std::to_string(v.ulVal);
    case VT_I8: return std::to_string(v.llVal);
    case VT_UI8: return std::to_string(v.ullVal);
    case VT_UI1: return std::to_string(v.bVal);
    case VT_R8: {
      char buffer[64];
      // 17 significant digits tell any two doubles apart, which is why 29.97 is expected as
      // 29.969999999999999.
      std::snprintf(buffer, sizeof buffer, "%.17g", v.dblVal);
      return buffer;
    }
    // Only the exact value -1 passes as true. A conversion of 7 that merely copied the number
    // would come out as "bad bool".
    case VT_BOOL: return v.boolVal == VARIANT_TRUE ? "True" : v.boolVal == 0 ? "False" : "bad bool";
    // The quotes keep the text '0' apart from the number 0 and make an empty string visible.
    case VT_BSTR: return "'" + BstrToUtf8(v.bstrVal) + "'";
    case VT_EMPTY: return "empty";
    default: return "vt " + std::to_string(v.vt);
  }
}

// One row of the table. make fills an empty source; lambdas without captures convert to this plain
// function pointer.
struct TConversion {
  const char* name;
  void (*make)(VARIANT&);
  VARTYPE to;
  HRESULT hr;
  const char* expected;  // Describe() of the result when hr is S_OK
};

TEST(VarChangeType, ConvertsWithRangeChecks) {
  // Range checks apply after rounding: 32767.4 becomes 32767 and fits VT_I2, 32767.5 goes to the
  // even 32768 and overflows, and -0.4 becomes 0, which an unsigned target accepts. True is -1, so
  // it overflows VT_UI4. The largest UI8 has no exact double and rounds up to 2^64.
  // DISP_E_OVERFLOW means that the value was understood but does not fit, DISP_E_TYPEMISMATCH that
  // there is no such conversion or the text is no number, and DISP_E_BADVARTYPE that the type tag
  // itself is unknown.
  const TConversion cases[] = {
      {"I4 -> I2", [](VARIANT& v) { I4(v, -32768); }, VT_I2, S_OK, "-32768"},
      {"I4 -> I2 overflow", [](VARIANT& v) { I4(v, 32768); }, VT_I2, DISP_E_OVERFLOW, ""},
      {"I4 -> UI4 negative", [](VARIANT& v) { I4(v, -1); }, VT_UI4, DISP_E_OVERFLOW, ""},
      {"I2 -> I8", [](VARIANT& v) { I2(v, -7); }, VT_I8, S_OK, "-7"},
      {"UI4 -> I4 overflow", [](VARIANT& v) { UI4(v, 0x80000000u); }, VT_I4, DISP_E_OVERFLOW, ""},
      {"UI4 -> I8", [](VARIANT& v) { UI4(v, 0xFFFFFFFFu); }, VT_I8, S_OK, "4294967295"},
      {"I8 -> I4 overflow", [](VARIANT& v) { I8(v, int64_t{1} << 31); }, VT_I4, DISP_E_OVERFLOW, ""},
      {"I8 -> UI8 negative", [](VARIANT& v) { I8(v, -1); }, VT_UI8, DISP_E_OVERFLOW, ""},
      {"UI8 -> I8 overflow", [](VARIANT& v) { UI8(v, uint64_t{1} << 63); }, VT_I8, DISP_E_OVERFLOW, ""},
      {"UI8 max -> R8", [](VARIANT& v) { UI8(v, UINT64_MAX); }, VT_R8, S_OK, "1.8446744073709552e+19"},
      // Doubles round half to even.
      {"R8 2.5 -> I4", [](VARIANT& v) { R8(v, 2.5); }, VT_I4, S_OK, "2"},
      {"R8 -3.5 -> I4", [](VARIANT& v) { R8(v, -3.5); }, VT_I4, S_OK, "-4"},
      {"R8 32767.4 -> I2", [](VARIANT& v) { R8(v, 32767.4); }, VT_I2, S_OK, "32767"},
      {"R8 32767.5 -> I2", [](VARIANT& v) { R8(v, 32767.5); }, VT_I2, DISP_E_OVERFLOW, ""},
      {"R8 -0.4 -> UI4", [](VARIANT& v) { R8(v, -0.4); }, VT_UI4, S_OK, "0"},
      {"R8 2^63 -> I8", [](VARIANT& v) { R8(v, 9223372036854775808.0); }, VT_I8, DISP_E_OVERFLOW, ""},
      {"R8 NaN -> I4", [](VARIANT& v) { R8(v, std::nan("")); }, VT_I4, DISP_E_OVERFLOW, ""},
      {"R8 -> BSTR", [](VARIANT& v) { R8(v, 0.1); }, VT_BSTR, S_OK, "'0.1'"},
      // Booleans are -1 and 0.
      {"BOOL -> I4", [](VARIANT& v) { Bool(v, VARIANT_TRUE); }, VT_I4, S_OK, "-1"},
      {"BOOL -> UI4", [](VARIANT& v) { Bool(v, VARIANT_TRUE); }, VT_UI4, DISP_E_OVERFLOW, ""},
      {"I4 7 -> BOOL", [](VARIANT& v) { I4(v, 7); }, VT_BOOL, S_OK, "True"},
      {"R8 0 -> BOOL", [](VARIANT& v) { R8(v, 0.0); }, VT_BOOL, S_OK, "False"},
      {"BOOL -> BSTR", [](VARIANT& v) { Bool(v, VARIANT_FALSE); }, VT_BSTR, S_OK, "'False'"},
      // Text parses as a number or a boolean word.
      {"BSTR -> I4", [](VARIANT& v) { Text(v, " -42 "); }, VT_I4, S_OK, "-42"},
      {"BSTR plus -> I2", [](VARIANT& v) { Text(v, "+12"); }, VT_I2, S_OK, "12"},
      {"BSTR real -> I4", [](VARIANT& v) { Text(v, "1e3"); }, VT_I4, S_OK, "1000"},
      {"BSTR -> R8", [](VARIANT& v) { Text(v, "29.97"); }, VT_R8, S_OK, "29.969999999999999"},
      {"BSTR -> I2 overflow", [](VARIANT& v) { Text(v, "40000"); }, VT_I2, DISP_E_OVERFLOW, ""},
      {"BSTR huge -> UI8", [](VARIANT& v) { Text(v, "18446744073709551616"); }, VT_UI8, DISP_E_OVERFLOW, ""},
      {"BSTR UI8 max", [](VARIANT& v) { Text(v, "18446744073709551615"); }, VT_UI8, S_OK, "18446744073709551615"},
      {"BSTR 1e999 -> R8", [](VARIANT& v) { Text(v, "1e999"); }, VT_R8, DISP_E_OVERFLOW, ""},
      {"BSTR word -> BOOL", [](VARIANT& v) { Text(v, "TRUE"); }, VT_BOOL, S_OK, "True"},
      {"BSTR word -> I4", [](VARIANT& v) { Text(v, "false"); }, VT_I4, S_OK, "0"},
      {"BSTR bad", [](VARIANT& v) { Text(v, "12abc"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR empty", [](VARIANT& v) { Text(v, ""); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR signs", [](VARIANT& v) { Text(v, "+-1"); }, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"BSTR -> BSTR", [](VARIANT& v) { Text(v, "same"); }, VT_BSTR, S_OK, "'same'"},
      {"I4 -> BSTR", [](VARIANT& v) { I4(v, INT32_MIN); }, VT_BSTR, S_OK, "'-2147483648'"},
      // Empty is zero, false and the empty string; non-values refuse.
      {"EMPTY -> I4", [](VARIANT& v) { v.vt = VT_EMPTY; }, VT_I4, S_OK, "0"},
      {"EMPTY -> BSTR", [](VARIANT& v) { v.vt = VT_EMPTY; }, VT_BSTR, S_OK, "''"},
      {"NULL -> I4", [](VARIANT& v) { v.vt = VT_NULL; }, VT_I4, DISP_E_TYPEMISMATCH, ""},
      {"I4 -> UNKNOWN", [](VARIANT& v) { I4(v, 1); }, VT_UNKNOWN, DISP_E_TYPEMISMATCH, ""},
      {"I4 -> array", [](VARIANT& v) { I4(v, 1); }, VT_ARRAY | VT_UI1, DISP_E_TYPEMISMATCH, ""},
      {"bad source type", [](VARIANT& v) { v.vt = 0x77; }, VT_I4, DISP_E_BADVARTYPE, ""},
      {"bad target type", [](VARIANT& v) { I4(v, 1); }, 0x77, DISP_E_BADVARTYPE, ""},
  };
  for (const TConversion& c : cases) {
    // Fresh variants for each row: dest starts as VT_EMPTY, which the failure branch relies on,
    // and both free their content at the end of the pass.
    TVar src, dest;
    c.make(src.v);
    const HRESULT hr = VarChangeType(&dest.v, &src.v, c.to);
    EXPECT_EQ(hr, c.hr) << c.name;
    // Branches on the actual result, so a row that wrongly fails is not also read as a value.
    if (hr == S_OK) {
      EXPECT_EQ(dest.v.vt, c.to) << c.name;
      EXPECT_EQ(Describe(dest.v), c.expected) << c.name;
    } else {
      EXPECT_EQ(dest.v.vt, VT_EMPTY) << c.name;  // unchanged on failure
    }
  }
}

TEST(VarChangeType, ReadsThroughReferencesAndConvertsInPlace) {
  int32_t target = 1234;
  TVar ref;
  ref.v.vt = VT_I4 | VT_BYREF;
  // The variant only points at target and does not own it, so clearing ref must leave this local
  // alone.
  ref.v.plVal = &target;
  TVar out;
  ASSERT_EQ(VarChangeType(&out.v, &ref.v, VT_BSTR), S_OK);
  EXPECT_EQ(BstrToUtf8(out.v.bstrVal), "1234");

  // VARIANT by reference (what a late-bound caller passes for a "ByRef Variant").
  TVar inner;
  inner.v.vt = VT_R8;
  inner.v.dblVal = -2.0;
  TVar outer;
  outer.v.vt = VT_VARIANT | VT_BYREF;
  outer.v.pvarVal = &inner.v;
  // out still holds the text "1234", which the conversion has to free before it stores the number.
  // The source is reached in two steps, from outer to inner and then to its double.
  ASSERT_EQ(VarChangeType(&out.v, &outer.v, VT_I2), S_OK);
  EXPECT_EQ(out.v.iVal, -2);

  // In place: the old text is freed once the number is read.
  TVar text;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = BstrFromUtf8("77");
  // Source and target are the same variant, so the number must be complete before the old string
  // is released.
  ASSERT_EQ(VarChangeType(&text.v, &text.v, VT_I4), S_OK);
  EXPECT_EQ(text.v.vt, VT_I4);
  EXPECT_EQ(text.v.lVal, 77);
  // A failed in-place conversion keeps the value.
  text.v.vt = VT_BSTR;
  // The variant holds a plain number at this point, so overwriting its fields by hand loses no
  // memory.
  text.v.bstrVal = BstrFromUtf8("x");
  EXPECT_EQ(VarChangeType(&text.v, &text.v, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(text.v.vt, VT_BSTR);
  // The string has to be intact as well as the tag: freeing it before the parse had succeeded
  // would leave a dangling pointer here.
  EXPECT_EQ(BstrToUtf8(text.v.bstrVal), "x");
}

TEST(VarCopy, CopiesOwnedContentDeeply) {
  TVar src, dest;
  src.v.vt = VT_ARRAY | VT_UI1;
  const uint8_t bytes[] = {1, 2, 3};
  src.v.parray = SafeArrayFromBytes(bytes, 3);
  ASSERT_EQ(VarCopy(&dest.v, &src.v), S_OK);
  // Each variant frees its own array, so a shared pointer would be released twice.
  ASSERT_NE(dest.v.parray, src.v.parray);
  uint8_t b = 0;
  EXPECT_EQ(SafeArrayGetByte(dest.v.parray, 2, &b), S_OK);
  EXPECT_EQ(b, 3);

  // Copying over a held string frees it (ASan reports a leak otherwise) and copies the text.
  TVar text;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = BstrFromUtf8("abc");
  // dest still holds the byte array from above, so the copy has to release that and change the
  // type to text.
  ASSERT_EQ(VarCopy(&dest.v, &text.v), S_OK);
  EXPECT_NE(dest.v.bstrVal, text.v.bstrVal);
  EXPECT_EQ(BstrToUtf8(dest.v.bstrVal), "abc");
  // Copying a variant onto itself must succeed and keep the text; clearing the target first would
  // destroy the source.
  EXPECT_EQ(VarCopy(&dest.v, &dest.v), S_OK);
  EXPECT_EQ(BstrToUtf8(dest.v.bstrVal), "abc");
}

}  // namespace
}  // namespace qelps
