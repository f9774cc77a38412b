// The resource script compiler: a script round-trips through the resource file, and malformed
// scripts are refused with the line at fault.
#include <gtest/gtest.h>

#include "platform/win32/rc/resource_script.h"
#include "platform/win32/winuser.h"

namespace {

// The script uses each block kind once: a four-part VERSION, a STRINGTABLE tagged CHT, and a
// DIALOG whose controls carry STYLE flags, the HIDDEN and DISABLED keywords and escaped quotes.
// Every check reads the bundle after a Serialize and Deserialize round trip, so one pass covers
// both the parser and the binary form.
TEST(ResourceScript, CompilesDialogsStringsAndVersion) {
  const char* script =
      "VERSION 1.1.0.186\n"
      "STRINGTABLE CHT\n  692 \"設備屬性\"\nEND\n"
      "DIALOG 1110 0 0 403 426 CAPTION \"Page\"\n"
      "  RADIOBUTTON 19127 \"DEVICE PROPERTY\" 7 140 80 14 STYLE BS_PUSHLIKE|WS_GROUP\n"
      "  EDITTEXT 1135 \"\" 10 10 40 12 STYLE ES_NUMBER HIDDEN DISABLED\n"
      "  LTEXT -1 \"a \\\"b\\\"\" 1 1 10 8\n  LTEXT -1 \"c\" 1 1 10 8\n"
      "END\n";
  win32::resources::ResourceBundle bundle;
  std::string error;
  ASSERT_TRUE(win32::rc::ParseResourceScript(script, "page.rc", &bundle, &error)) << error;
  auto back = win32::resources::Deserialize(win32::resources::Serialize(bundle), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->FindString(692)->text, u"設備屬性");
  // The CHT keyword on the table is stored as language 0x0404 on each of its strings.
  EXPECT_EQ(back->FindString(692)->language, 0x0404);
  EXPECT_EQ(back->version.file[3], 186);
  const auto* dialog = back->FindDialog(1110);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->cx, 403);
  // Both LTEXT controls with id -1 are kept. The second test shows that a repeated id 2 is
  // refused, so -1 escapes the duplicate check.
  ASSERT_EQ(dialog->controls.size(), 4u);
  // RADIOBUTTON supplies the auto-radio type bits and STYLE ORs in the named flags. The mask keeps
  // only those bits, so other default bits do not affect the check.
  EXPECT_EQ(dialog->controls[0].style & (BS_PUSHLIKE | WS_GROUP | BS_TYPEMASK), static_cast<DWORD>(BS_PUSHLIKE | WS_GROUP | BS_AUTORADIOBUTTON));
  // HIDDEN clears WS_VISIBLE and DISABLED sets WS_DISABLED, beside the ES_NUMBER taken from STYLE.
  EXPECT_EQ(dialog->controls[1].style & (WS_VISIBLE | WS_DISABLED | ES_NUMBER), static_cast<DWORD>(WS_DISABLED | ES_NUMBER));
  EXPECT_EQ(dialog->controls[2].text, u"a \"b\"");
}

TEST(ResourceScript, RefusesMalformedScriptsNamingTheLine) {
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"DIALOG 1 0 0 10 10\n  SLIDER 2 \"\" 0 0 1 1\nEND\n", "x.rc:2: unknown control kind SLIDER"},
      {"DIALOG 1 0 0 10 10\n  LTEXT 2 \"a\" 0 0 1 1\n  LTEXT 2 \"b\" 0 0 1 1\nEND\n", "x.rc:3: control 2 appears twice"},
      {"STRINGTABLE ENG\n  1 \"open\nEND\n", "x.rc:2: a text is not closed"},
      {"DIALOG 1 0 0 10 10\n  LTEXT 2 \"a\" 0 0 1 1 STYLE WS_BOGUS\nEND\n", "x.rc:2: unknown style WS_BOGUS"},
      {"DIALOG 1 0 0 10 10\n", "x.rc:1: the last block has no END"},
      {"VERSION 1.2.3\n", "x.rc:1: a version has four parts"},
      {"DIALOG 1 0 0 -4 10\nEND\n", "x.rc:1: width"},
  };
  for (const Case& c : cases) {
    win32::resources::ResourceBundle bundle;
    std::string error;
    EXPECT_FALSE(win32::rc::ParseResourceScript(c.script, "x.rc", &bundle, &error));
    // rfind(message, 0) == 0 means the error begins with the expected text. The width case
    // therefore matches on the prefix "x.rc:1: width", and any detail after it may vary.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
  std::string error;
  // A short nine-byte buffer must make Deserialize fail and report an error rather than yield a
  // bundle.
  EXPECT_FALSE(win32::resources::Deserialize({'W', '3', '2', 'R', 'E', 'S', '0', '1', 1}, &error));
}

}  // namespace
