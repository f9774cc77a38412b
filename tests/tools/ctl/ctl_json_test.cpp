// The control tool's JSON pieces: any bytes a device returns make a valid string, and each layout of
// the custom set has its JSON form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/custom_property_contract.h"
#include "tools/ctl/custom_values.h"
#include "tools/ctl/json_text.h"

namespace {

TEST(CtlJson, StringsEscapeQuotesBackslashesControlAndHighBytes) {
  EXPECT_EQ(ctl::JsonString("GATE 7"), "\"GATE 7\"");
  EXPECT_EQ(ctl::JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(ctl::JsonString(std::string("\n\x01\x7f\xe9", 4)), "\"\\u000a\\u0001\\u007f\\u00e9\"");
  EXPECT_EQ(ctl::JsonString(""), "\"\"");
}

TEST(CtlJson, EachLayoutHasItsForm) {
  struct Case {
    std::uint32_t id;
    std::vector<std::uint8_t> data;
    std::string json;
  };
  const Case cases[] = {
      {405, {10, 0, 0, 0}, "10"},                                    // a word
      {405, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295"},                 // unsigned, as --get prints it
      {206, {0, 1, 2, 3, 0, 0, 0, 0, 1, 0, 0, 0}, "[50462976,0,1]"},  // a record of words
      {372, {0xFF, 0xFF, 1, 0}, "[-1,1]"},                           // timing fields are signed
      {921, {'G', 'A', 'T', 'E', ' ', '"', '7', '"', 0, 0, 0, 0, 0, 0, 0, 0}, "\"GATE \\\"7\\\"\""},
      {921, std::vector<std::uint8_t>(16, 'x'), "\"" + std::string(16, 'x') + "\""},  // no NUL: all 16
      {996, {2, 0, 0, 0, 7, 9, 0, 0}, "[2,7,9]"},                    // reply: its length, then that many bytes
      {802, {}, "[]"},                                               // nothing returned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const custom_property::PropertyInfo* info = custom_property::FindProperty(c.id);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ctl::CustomValueJson(*info, c.data), c.json);
  }
}

}  // namespace
