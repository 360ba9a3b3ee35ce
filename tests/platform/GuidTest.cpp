/*
 * Checks the conversion between GUIDs and their braced text in both directions. Parsing takes hex
 * digits in either case while formatting writes capitals, so text survives a round trip unchanged
 * only if it was in capitals. Malformed text gives an empty result.
 */
#include <gtest/gtest.h>

#include "qelps/Guid.h"
#include "qelps/Unknown.h"

namespace qelps {
namespace {

TEST(Guid, ParsesAndFormatsTheBracedForm) {
  // Being constexpr, this runs the parser in the compiler, so the static_asserts below fail the
  // build, not the test run.
  constexpr GUID g = MakeGuid("{142b5713-0AA8-4d89-87CC-0ae636f381E9}");
  static_assert(g.Data1 == 0x142B5713 && g.Data2 == 0x0AA8 && g.Data3 == 0x4D89);
  // Data4 keeps the order of the text: 87CC gives 0x87 then 0xCC, and the final E9 lands in byte
  // 7.
  static_assert(g.Data4[0] == 0x87 && g.Data4[1] == 0xCC && g.Data4[7] == 0xE9);
  EXPECT_EQ(FormatGuid(g), "{142B5713-0AA8-4D89-87CC-0AE636F381E9}");
  EXPECT_EQ(FormatGuid(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  for (const char* text : {"{00000000-0000-0000-0000-000000000000}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}",
                           "{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}"}) {
    const auto parsed = ParseGuid(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(FormatGuid(*parsed), text);
  }
  // These differ only in the last digit, so the comparison has to reach the final byte.
  EXPECT_FALSE(MakeGuid("{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}") == MakeGuid("{59CC2D70-6136-4B58-9BD8-5A90ED4F2C47}"));
}

TEST(Guid, RejectsMalformedText) {
  const char* bad[] = {
      "",
      "59CC2D70-6136-4B58-9BD8-5A90ED4F2C46",     // no braces
      "{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46",    // no closing brace
      "{59CC2D70-6136-4B58-9BD8-5A90ED4F2C4}",    // one digit short
      "{59CC2D70-6136-4B58-9BD8-5A90ED4F2C466}",  // one digit long
      "{59CC2D70x6136-4B58-9BD8-5A90ED4F2C46}",   // dash replaced
      "{59CC2D7-06136-4B58-9BD8-5A90ED4F2C46}",   // dash moved
      "{59CC2D70-6136-4B58-9BD8-5A90ED4F2CG6}",   // not hex
      "{59CC2D70-6136-4B58-9BD8-5A90ED4F2C 6}",   // space
      "(59CC2D70-6136-4B58-9BD8-5A90ED4F2C46)",   // wrong brackets
  };
  for (const char* text : bad) EXPECT_FALSE(ParseGuid(text)) << text;
}

}  // namespace
}  // namespace qelps
