// The string helpers: the CRT's bounded and unbounded forms and the strsafe forms, and the wide
// swprintf overload living beside the C library's.
#include "platform/kernel/debug/text_print.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(Swprintf, WritesTheTextAndATerminatorNextToTheCLibraryOverload) {
  WCHAR name[64];
  EXPECT_EQ(swprintf(name, u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.%02d", 3), 45);
  EXPECT_EQ(std::u16string(name), u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.03");

  wchar_t library[16];  // the C library's swprintf still resolves for wchar_t
  EXPECT_EQ(std::swprintf(library, 16, L"%d", 12), 2);
  EXPECT_EQ(std::wstring(library), L"12");

  EXPECT_EQ(swprintf(static_cast<WCHAR*>(nullptr), u"x"), -1);
}

TEST(Snprintf, FollowsTheWindowsRulesAtTheEdge) {
  struct Row {
    std::size_t count;
    int result;
    std::string buffer;  // all 8 bytes afterwards
  };
  const Row rows[] = {
      {8, 5, std::string("hello\0##", 8)},  // fits: terminated
      {5, 5, "hello###"},                   // exactly full: no terminator
      {3, -1, "hel#####"},                  // cut: no terminator, -1
  };
  for (const Row& row : rows) {
    char buffer[8];
    std::string(8, '#').copy(buffer, 8);
    EXPECT_EQ(_snprintf(buffer, row.count, "%s", "hello"), row.result) << row.count;
    EXPECT_EQ(std::string(buffer, 8), row.buffer) << row.count;
  }
  EXPECT_EQ(_snprintf(nullptr, 0, "%ws=%I64u", u"n", 1ull << 40), 15);  // the length it needs

  WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(_snwprintf(wide, 3, u"%d", 12345), -1);
  EXPECT_EQ(std::u16string(wide, 4), u"123#");
}

TEST(RtlStringCbPrintf, AlwaysTerminatesAndSaysWhenItCut) {
  char buffer[8];
  EXPECT_EQ(RtlStringCbPrintfA(buffer, sizeof buffer, "%s%c", "Custom", 'X'), STATUS_SUCCESS);
  EXPECT_STREQ(buffer, "CustomX");
  EXPECT_EQ(RtlStringCbPrintfA(buffer, sizeof buffer, "%s%c", "CustomVideo", 'X'), STATUS_BUFFER_OVERFLOW);
  EXPECT_STREQ(buffer, "CustomV");

  buffer[0] = '#';
  EXPECT_EQ(RtlStringCbPrintfA(buffer, 0, "x"), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(buffer[0], '#');  // an empty destination is not touched
  EXPECT_EQ(RtlStringCbPrintfA(buffer, sizeof buffer, nullptr), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(buffer[0], '\0');

  WCHAR wide[6];  // 12 bytes: five characters and the terminator
  EXPECT_EQ(RtlStringCbPrintfW(wide, sizeof wide, u"%02d:%02d", 7, 5), STATUS_SUCCESS);
  EXPECT_EQ(std::u16string(wide), u"07:05");
  EXPECT_EQ(RtlStringCbPrintfW(wide, sizeof wide, u"%d", 1234567), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(wide), u"12345");
  EXPECT_EQ(RtlStringCchPrintfW(wide, 3, u"%S", "abc"), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(std::u16string(wide), u"ab");
}

}  // namespace
