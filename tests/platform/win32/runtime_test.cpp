// The profile functions and the wide-string runtime against what Windows returns.
#include <cerrno>
#include <fstream>

#include "tests/platform/win32/win32_fixture.h"

namespace {

using RuntimeTest = testing_support::Win32Test;

// Narrows each UTF-16 unit to its low byte. That is enough for the ASCII section, key and path
// names printed in failure messages here.
std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

TEST_F(RuntimeTest, ProfileFunctionsGiveWindowsResults) {
  // The file has blanks around the key and the value, a quoted value, an empty value and CRLF line
  // ends. Together they exercise trimming, quote removal, and the difference between an empty key
  // and a missing one.
  std::ofstream(data_ / "set.ini") << "[VideoDevice]\r\n  ScaleType =  2  \r\nQuoted=\"  a b \"\r\nEmpty=\r\n"
                                      "\r\n[Other]\r\nKey=1\r\n";
  // result is the count returned without the final terminator. For list queries (null key or null
  // section) each entry ends in a NUL and the list ends in a second NUL. Example:
  // "VideoDevice\0Other\0" is 12 + 6 = 18 units. With size 8 it is cut to "VideoD" plus two NULs,
  // and 6 = size - 2 is returned.
  struct Case {
    const char16_t* section;
    const char16_t* key;
    const char16_t* fallback;
    DWORD size;
    std::u16string expected;
    DWORD result;
  } cases[] = {
      {u"VideoDevice", u"ScaleType", u"0", 16, u"2", 1},
      {u"videodevice", u"SCALETYPE", u"0", 16, u"2", 1},        // names without case
      {u"VideoDevice", u"Quoted", u"", 16, u"  a b ", 6},        // one pair of quotes goes
      {u"VideoDevice", u"Empty", u"9", 16, u"", 0},              // present but empty: no default
      {u"VideoDevice", u"Missing", u"128  ", 16, u"128", 3},     // the default less trailing blanks
      {u"VideoDevice", u"Missing", nullptr, 16, u"", 0},
      {u"Missing", u"ScaleType", u"1", 16, u"1", 1},
      {u"Other", u"Key", u"", 1, u"", 0},                        // room for the terminator only
      {u"VideoDevice", u"Quoted", u"", 4, u"  a", 3},            // cut to size - 1
      {u"VideoDevice", nullptr, u"", 64, std::u16string(u"ScaleType\0Quoted\0Empty\0", 23), 23},
      {nullptr, nullptr, u"", 64, std::u16string(u"VideoDevice\0Other\0", 18), 18},
      {nullptr, nullptr, u"", 8, std::u16string(u"VideoD\0", 7), 6},  // a cut list: size - 2
  };
  for (const Case& c : cases) {
    WCHAR buffer[64];
    // Pre-filling with '#' exposes a missing terminator. The check below reads the unit just after
    // the expected text, which for list cases is the closing second NUL, and requires it to be
    // zero.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD result = GetPrivateProfileStringW(c.section, c.key, c.fallback, buffer, c.size, u"C:\\set.ini");
    EXPECT_EQ(result, c.result) << Utf8(c.section ? c.section : u"(null)") << "/" << Utf8(c.key ? c.key : u"(null)");
    EXPECT_EQ(std::u16string(buffer, c.expected.size()), c.expected);
    EXPECT_EQ(buffer[c.expected.size()], 0);
  }
  WCHAR buffer[16];
  // With the file absent, the default "dflt" is still copied and its length 4 returned, while the
  // last error is set to file-not-found.
  EXPECT_EQ(GetPrivateProfileStringW(u"A", u"B", u"dflt", buffer, 16, u"C:\\absent.ini"), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The integer form parses the trimmed value "2"; a missing key gives back the default 7.
  EXPECT_EQ(GetPrivateProfileIntW(u"VideoDevice", u"ScaleType", 7, u"C:\\set.ini"), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"VideoDevice", u"Missing", 7, u"C:\\set.ini"), 7u);
}

// The first write creates the file. Later writes to an existing section and key update them in
// place, a null value deletes one key, and a null key deletes a whole section.
TEST_F(RuntimeTest, WritingKeepsOtherContentAndDeletesOnNull) {
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedEncoder", u"Level", u"41", u"D:\\new.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedEncoder", u"Profile", u"2", u"D:\\new.ini"));
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedDriver", u"PrintDebugInfo", u"1", u"D:\\new.ini"));
  // The section and key differ only in case, so the existing Level entry is overwritten with 40
  // rather than duplicated.
  ASSERT_TRUE(WritePrivateProfileStringW(u"advancedencoder", u"LEVEL", u"40", u"D:\\new.ini"));
  WCHAR buffer[64];
  GetPrivateProfileStringW(u"AdvancedEncoder", u"Level", u"", buffer, 64, u"D:\\new.ini");
  EXPECT_EQ(std::u16string(buffer), u"40");
  // The 300-unit value is stored whole. Reading it into 260 units cuts it to 259 plus the
  // terminator, so 259 is returned.
  std::u16string path(300, u'p');
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedEncoder", u"OsdPicturePath", path.c_str(), u"D:\\new.ini"));
  WCHAR long_buffer[260];
  EXPECT_EQ(GetPrivateProfileStringW(u"AdvancedEncoder", u"OsdPicturePath", u"", long_buffer, 260, u"D:\\new.ini"), 259u);
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedEncoder", u"Profile", nullptr, u"D:\\new.ini"));
  // Profile is gone, so the default "x" of length 1 comes back.
  EXPECT_EQ(GetPrivateProfileStringW(u"AdvancedEncoder", u"Profile", u"x", buffer, 64, u"D:\\new.ini"), 1u);
  // With the section removed, the section list holds only AdvancedDriver: 14 characters plus its
  // NUL give the 15 returned.
  ASSERT_TRUE(WritePrivateProfileStringW(u"AdvancedEncoder", nullptr, nullptr, u"D:\\new.ini"));
  EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, u"", buffer, 64, u"D:\\new.ini"), 15u);
  EXPECT_EQ(std::u16string(buffer), u"AdvancedDriver");
  // The write fails when the folder does not exist; no folders are created for it.
  EXPECT_FALSE(WritePrivateProfileStringW(u"A", u"B", u"C", u"D:\\no\\such\\folder.ini"));
}

// Only paths on the mapped C and D drives resolve. Any ".." segment is refused, even one that
// would stay inside. A symlink out of the folder, an unmapped drive, UNC and relative paths, and a
// second colon after the drive are all refused too.
TEST_F(RuntimeTest, FilesStayInsideTheirDriveFolder) {
  std::filesystem::create_directories(data_ / "sub");
  // The link resolves to a real file outside the drive folder, so C:\out\passwd must still be
  // refused.
  std::filesystem::create_symlink("/etc", data_ / "out");
  struct Case {
    const char16_t* path;
    bool reachable;
  } cases[] = {
      {u"C:\\HDMI_EDID_R.BIN", true}, {u"D:\\sub\\x.ini", true},     {u"C:\\sub\\..\\x.ini", false},
      {u"C:\\..\\x.ini", false},      {u"C:\\out\\passwd", false},    {u"E:\\x.ini", false},
      {u"\\\\server\\x", false},      {u"relative.ini", false},      {u"C:\\a:stream", false},
  };
  for (const Case& c : cases) EXPECT_EQ(win32host::MapWindowsPath(c.path).has_value(), c.reachable) << Utf8(c.path);

  HANDLE file = CreateFileW(u"C:\\HDMI_EDID_R.BIN", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BYTE bytes[128] = {1, 2, 3};
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes, 128, &written, nullptr));
  EXPECT_EQ(written, 128u);
  EXPECT_TRUE(CloseHandle(file));
  file = CreateFileW(u"C:\\HDMI_EDID_R.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  BYTE back[256] = {};
  DWORD read = 0;
  // Asking for 256 bytes of a 128-byte file succeeds with read set to 128: end of file is not an
  // error.
  EXPECT_TRUE(ReadFile(file, back, 256, &read, nullptr));
  EXPECT_EQ(read, 128u) << "a short file reads short, successfully";
  EXPECT_EQ(back[2], 3);
  CloseHandle(file);
  // CreateFileW goes through the same mapping, so a path refused above cannot be opened either.
  EXPECT_EQ(CreateFileW(u"C:\\out\\passwd", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"C:\\missing.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// %s takes a wide string, while %hs and %S take a narrow one in a wide call, and %I64d takes a
// 64-bit value. The return counts units written without the terminator: "wide|narrow|cap" is
// 4+1+6+1+3 = 15.
TEST(WideText, FormatsAsTheMicrosoftRuntime) {
  WCHAR out[64];
  EXPECT_EQ(swprintf(out, 64, u"%s|%hs|%S", u"wide", "narrow", "cap"), 15);
  EXPECT_EQ(std::u16string(out), u"wide|narrow|cap");
  EXPECT_EQ(swprintf(out, 64, u"%08X %d %ld %I64d", 0x1Au, -5, LONG{70000}, 1LL << 40), 31);
  EXPECT_EQ(std::u16string(out), u"0000001A -5 70000 1099511627776");
  EXPECT_EQ(swprintf(out, 64, u"%2.2fFPS %c%%", 59.94005994, u'I'), 11);
  EXPECT_EQ(std::u16string(out), u"59.94FPS I%");
  // The text does not fit in 5 units. swprintf returns -1, yet the buffer keeps the first 4 units
  // and a terminator.
  EXPECT_EQ(swprintf(out, 5, u"%s", u"too long"), -1);
  EXPECT_EQ(std::u16string(out), u"too ");
  WCHAR raw[4] = {u'#', u'#', u'#', u'#'};
  // _snwprintf writes no terminator when the text exactly fills the count, so raw[3] keeps its
  // '#'. When the text is longer than the count it returns -1.
  EXPECT_EQ(_snwprintf(raw, 3, u"%s", u"abc"), 3);
  EXPECT_EQ(raw[3], u'#') << "filled exactly: no terminator";
  EXPECT_EQ(_snwprintf(raw, 3, u"%s", u"abcd"), -1);
}

// wcstol clamps to the 32-bit LONG range and sets ERANGE only when it clamps. end still moves past
// every digit read, even on overflow. Leading blanks count as consumed ("  42" is 4), no digits
// consume nothing, and base 0 detects the 0x prefix.
TEST(WideText, Wcstol32BitClampsLikeWindows) {
  struct Case {
    const char16_t* text;
    int base;
    LONG value;
    bool range_error;
    std::size_t consumed;
  } cases[] = {
      {u"  42xyz", 10, 42, false, 4},          {u"-17", 10, -17, false, 3},
      {u"2147483647", 10, 2147483647, false, 10}, {u"2147483648", 10, 2147483647, true, 10},
      {u"-2147483648", 10, INT32_MIN, false, 11}, {u"-2147483649", 10, INT32_MIN, true, 11},
      {u"99999999999", 10, 2147483647, true, 11},  {u"abc", 10, 0, false, 0},
      {u"1A", 16, 26, false, 2},               {u"0x1A", 0, 26, false, 4},
  };
  for (const Case& c : cases) {
    // errno is reset before each call because wcstol only writes it on a range error.
    errno = 0;
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstol(c.text, &end, c.base), c.value) << Utf8(c.text);
    EXPECT_EQ(errno == ERANGE, c.range_error) << Utf8(c.text);
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed) << Utf8(c.text);
  }
}

}  // namespace
