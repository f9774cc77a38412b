// The settings file through the main page's "<" and ">": a load followed by a save gives the same
// keys back, a save after the pages took the loaded values gives them back too, the file is
// UTF-16LE with a mark, and hostile files load without harm.
#include <fstream>

#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

// A byte string with its embedded zeros.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Fixture. Each test gets its own temporary folder, mapped as drive D: of the simulated host, and
// the main page is opened on the encoder tab.
class SettingsFileTest : public ScriptedPageTest {
 protected:
  void SetUp() override {
    ScriptedPageTest::SetUp();
    // The process id and test name in the folder name keep concurrent runs and separate tests from
    // sharing files.
    data_ = std::filesystem::temp_directory_path() /
            ("cfgpage-settings-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing before creating clears anything left by an earlier run that stopped before
    // TearDown.
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_ / "data");
    // Every "D:\\name" path in the tests lands in data_/data/name (see HostFile). The parent data_
    // lies outside the mapping, which the outside.ini check relies on.
    win32host::SetDriveFolder(u'D', data_ / "data");
    OpenPage();
    ASSERT_EQ(win32host::Click(GetDlgItem(main(), IDC_TAB_ENCODER)), InputResult::kDelivered);
    // Cleared after opening and switching tabs, so each test sees only the property sets its own
    // loads and edits cause.
    filter_.sets.clear();
  }
  void TearDown() override {
    // The hook is reset here as well because a failed ASSERT inside Press returns before Press
    // resets it.
    win32host::SetFileDialogHook({});
    win32host::ClearDriveFolders();
    // The folder is removed only after the base teardown has run.
    ScriptedPageTest::TearDown();
    std::filesystem::remove_all(data_);
  }
  // Presses "<" or ">" of the main page and answers the file dialog with `path`.
  void Press(int button, const std::u16string& path) {
    // The hook answers every file dialog request with the same path, whatever it asks.
    win32host::SetFileDialogHook([path](const win32host::FileDialogRequest&) -> std::optional<std::u16string> {
      return path;
    });
    ASSERT_EQ(win32host::Click(GetDlgItem(main(), button)), InputResult::kDelivered);
    win32host::SetFileDialogHook({});
  }
  void Load(const std::u16string& path) { Press(IDC_LOAD_SETTINGS, path); }
  void Save(const std::u16string& path) { Press(IDC_SAVE_SETTINGS, path); }
  std::filesystem::path HostFile(const char* name) { return data_ / "data" / name; }
  // Binary mode writes the bytes unchanged, including embedded zeros and line endings, which the
  // hostile cases depend on.
  void WriteBytes(const char* name, const std::string& bytes) {
    std::ofstream(HostFile(name), std::ios::binary) << bytes;
  }
  static std::u16string Value(const std::u16string& file, const char16_t* section, const char16_t* key) {
    WCHAR text[300] = {};
    // "<missing>" tells an absent key apart from an empty value. The 300-character buffer holds
    // the 100-character picture path, and longer values come back truncated.
    GetPrivateProfileStringW(section, key, u"<missing>", text, 300, file.c_str());
    return text;
  }
  // True only when some recorded set pairs exactly this id with exactly this value; SentAny below
  // ignores the value.
  bool Sent(ULONG id, DWORD value) const {
    for (const auto& set : filter_.sets) {
      if (set.first == id && set.second == value) return true;
    }
    return false;
  }
  bool SentAny(ULONG id) const {
    for (const auto& set : filter_.sets) {
      if (set.first == id) return true;
    }
    return false;
  }
  // The encoder sub-page is found as the one holding the GOP edit.
  HWND EncoderPage() { return SubPage(main(), IDC_ENC_GOP); }
  std::filesystem::path data_;
};

// A value for every key, each representable on its page so it also survives the pages' copy.
struct Entry {
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;
  // When false, the value is checked only in the save that directly follows the load, not after
  // the pages have copied their values back.
  bool taken_back;  // after the pages' copy the record still holds it
};
const Entry kRoundTrip[] = {
    {u"VideoDevice", u"ScaleType", u"2", true},
    {u"VideoDevice", u"MirrorVertical", u"1", true},
    {u"VideoDevice", u"CropXPosition", u"16", true},
    {u"VideoDevice", u"CropVerticalHeight", u"1072", true},
    {u"VideoDevice", u"AudioVolume", u"200", true},
    {u"VideoDevice", u"DataTransferPipe", u"2", true},
    {u"VideoDevice", u"VbiLines", u"21", true},
    {u"HardwareReceiver", u"HdmiDviEQ", u"2", false},
    {u"HardwareReceiver", u"CustomizedPolarityVertical", u"1", true},
    {u"HardwareReceiver", u"CustomizedRefreshRate", u"75", false},
    {u"HardwareReceiver", u"AutoPhaseValue", u"12", false},
    {u"AdvancedDriver", u"FrameRateAdjustment", u"1", true},
    {u"AdvancedDriver", u"SkypeSupport", u"1", true},
    {u"AdvancedDriver", u"CustomizedResolutionOutputWidth", u"1280", true},
    {u"AdvancedDriver", u"AudioBufferSizeAdjustmentValue", u"4096", true},
    {u"AdvancedDriver", u"PrintDebugInfo", u"1", true},
    {u"AdvancedDriver", u"Rgb24Rgb32ColorRange", u"1", true},
    {u"AdvancedEncoder", u"PostResolutionWidth", u"1280", true},
    {u"AdvancedEncoder", u"PostResolutionHeight", u"720", true},
    {u"AdvancedEncoder", u"PostAverageFramerate", u"25", true},
    {u"AdvancedEncoder", u"Profile", u"0", true},
    {u"AdvancedEncoder", u"Level", u"40", true},
    {u"AdvancedEncoder", u"Entropy", u"0", true},
    {u"AdvancedEncoder", u"OutputMode", u"2", true},
    {u"AdvancedEncoder", u"OutputBitrate", u"700000000", true},
    {u"AdvancedEncoder", u"OutputGOP", u"10", true},
    {u"AdvancedEncoder", u"CroppingAreaH", u"540", true},
    {u"AdvancedEncoder", u"OsdFunction", u"1", true},
    {u"AdvancedEncoder", u"OsdPictureTrans", u"3", true},
};

TEST_F(SettingsFileTest, SaveChangeLoadRestoresTheRecord) {
  const std::u16string source = u"D:\\source.ini";
  for (const Entry& e : kRoundTrip) WritePrivateProfileStringW(e.section, e.key, e.value, source.c_str());
  // The length is 12 characters of prefix, 84 of 'p' and 4 of extension, giving 100, as the assert
  // confirms.
  const std::u16string path = u"D:\\pictures\\" + std::u16string(84, u'p') + u".bmp";
  ASSERT_EQ(path.size(), 100u);
  WritePrivateProfileStringW(u"AdvancedEncoder", u"OsdPicturePath", path.c_str(), source.c_str());

  // A save right after the load, before the pages' once-a-second copy, shows what the load itself
  // put into the record.
  Load(source);
  Save(u"D:\\copy.ini");
  for (const Entry& e : kRoundTrip)
    EXPECT_EQ(Value(u"D:\\copy.ini", e.section, e.key), e.value) << Narrow(e.key) << " straight after the load";
  EXPECT_EQ(Value(u"D:\\copy.ini", u"AdvancedEncoder", u"OsdPicturePath"), path);

  // The pages take the values back on their next second; change one, then load again.
  Pump(1100);
  // After the pages copied their values back, only entries marked taken_back must survive.
  Save(u"D:\\taken.ini");
  for (const Entry& e : kRoundTrip) {
    if (e.taken_back) {
      EXPECT_EQ(Value(u"D:\\taken.ini", e.section, e.key), e.value) << Narrow(e.key) << " as taken";
    }
  }
  EXPECT_EQ(Value(u"D:\\taken.ini", u"AdvancedEncoder", u"OsdPicturePath"), path);
  // The GOP edit is changed to 99 and the pages are given a second to take it. The saved 99 shows
  // the change reached the record, and the reload showing 10 shows a load overwrites the page's
  // edits.
  ASSERT_EQ(win32host::TypeText(GetDlgItem(EncoderPage(), IDC_ENC_GOP), u"99"), InputResult::kDelivered);
  Pump(1100);
  Save(u"D:\\changed.ini");
  EXPECT_EQ(Value(u"D:\\changed.ini", u"AdvancedEncoder", u"OutputGOP"), u"99");
  Load(u"D:\\taken.ini");
  EXPECT_EQ(Text(EncoderPage(), IDC_ENC_GOP), u"10");
  EXPECT_EQ(Text(EncoderPage(), IDC_ENC_OSD_PATH), path);

  // The first four bytes must be FF FE, the byte-order mark, followed by '[' and a zero byte: the
  // section bracket in UTF-16LE.
  std::ifstream in(HostFile("copy.ini"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE[\0", 4)) << "UTF-16LE with a byte-order mark";
}

TEST_F(SettingsFileTest, LoadSendsWithinTheLoadBounds) {
  struct Case {
    const char16_t* key;
    const char16_t* value;
    ULONG property;
    DWORD sent;
    bool expected;
  } cases[] = {
      {u"OutputBitrate", u"700000000", 403, 700000000, true},
      {u"OutputBitrate", u"1705032704", 403, 1705032704, true},
      {u"OutputBitrate", u"1705032705", 403, 0, false},
      {u"OutputMaxBitrate", u"-1", 409, 0, false},
      {u"OutputQuality", u"10000", 404, 10000, true},
      {u"OutputQuality", u"10001", 404, 0, false},
      {u"OutputGOP", u"255", 405, 255, true},
      {u"OutputGOP", u"256", 405, 0, false},
      {u"Level", u"41", 414, 41, true},
      {u"Level", u"42", 414, 0, false},
      // Windows reads 32-bit numbers: a larger one clamps to 2147483647 instead of wrapping to 0.
      {u"OutputGOP", u"4294967296", 405, 0, false},
      {u"OutputMinBitrate", u"4294967296", 410, 0, false},
  };
  // Each case starts from a deleted file holding only its own key, and with cleared sets. Expected
  // means that exact property and value went out; otherwise no set of that property may appear at
  // all.
  for (const Case& c : cases) {
    const std::u16string file = u"D:\\bounds.ini";
    DeleteFileW(file.c_str());
    WritePrivateProfileStringW(u"AdvancedEncoder", c.key, c.value, file.c_str());
    filter_.sets.clear();
    Load(file);
    if (c.expected) {
      EXPECT_TRUE(Sent(c.property, c.sent)) << Narrow(c.key) << "=" << Narrow(c.value);
    } else {
      EXPECT_FALSE(SentAny(c.property)) << Narrow(c.key) << "=" << Narrow(c.value);
    }
  }
  // The last case, OutputMinBitrate = 4294967296, was not sent. Saving now shows the record still
  // holds the clamped 2147483647.
  Save(u"D:\\clamped.ini");
  EXPECT_EQ(Value(u"D:\\clamped.ini", u"AdvancedEncoder", u"OutputMinBitrate"), u"2147483647");
}

TEST_F(SettingsFileTest, MissingKeysLoadTheirDefaults) {
  // An empty file has no keys, so every value the load sends comes from the defaults; property
  // 414, which Level sets above, gets 41.
  WriteBytes("empty.ini", "");
  Load(u"D:\\empty.ini");
  EXPECT_TRUE(Sent(251, 128)) << "AudioVolume missing loads as 128";
  EXPECT_TRUE(Sent(414, 41));
  EXPECT_TRUE(Sent(415, 2));
  // Only OutputMode is present, and 2 must select the ABR radio button alone.
  WritePrivateProfileStringW(u"AdvancedEncoder", u"OutputMode", u"2", u"D:\\mode.ini");
  Load(u"D:\\mode.ini");
  HWND page = EncoderPage();
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_ENC_MODE_ABR), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_ENC_MODE_VBR), 0u);
  EXPECT_EQ(IsDlgButtonChecked(page, IDC_ENC_MODE_CBR), 0u);
}

TEST_F(SettingsFileTest, HostileFilesLoadWithoutHarm) {
  struct Case {
    const char* name;
    std::string bytes;
    const char16_t* gop_after;  // the GOP edit after the load
  } cases[] = {
      // Cut in the middle of a character after the GOP.
      {"truncated.ini", BYTES("\xFF\xFE[\0A\0d\0v\0a\0n\0c\0e\0d\0E\0n\0c\0o\0d\0e\0r\0]\0\n\0O\0u\0t\0p\0u\0t\0G\0O\0P\0=\0007\0\n"),
       u"7"},
      {"big-endian.ini", BYTES("\xFE\xFF\0[\0A\0d\0v"), u"0"},
      {"binary.ini", BYTES("\x00\x01\x02\xFF\xFE\xFD[[[==\n\n=]"), u"0"},
      {"utf8.ini", "\xEF\xBB\xBF[AdvancedEncoder]\r\nOutputGOP=12\r\nOsdPicturePath=D:\\bilder\\\xC3\xA9t\xC3\xA9.bmp\r\n", u"12"},
      {"ansi.ini", "[AdvancedEncoder]\nOutputGOP = 13 \nLevel=99999999999999999999\n", u"13"},
      {"dots.ini", "[AdvancedEncoder]\nOsdPicturePath=..\\..\\..\\etc\\passwd\nOutputGOP=14\n", u"14"},
  };
  // Each file is written raw and then loaded. The GOP edit is compared with the case's expected
  // text, so a file giving "0" replaces the previous case's value rather than keeping it.
  for (const Case& c : cases) {
    WriteBytes(c.name, c.bytes);
    filter_.sets.clear();
    std::string name = c.name;
    Load(u"D:\\" + std::u16string(name.begin(), name.end()));
    EXPECT_EQ(Text(EncoderPage(), IDC_ENC_GOP), c.gop_after) << c.name;
    // Level may go out only as 41. This holds even for the 20-digit Level in ansi.ini.
    EXPECT_FALSE(SentAny(414) && !Sent(414, 41)) << c.name << ": only a level of 1-41 goes out";
  }
  // dots.ini is the last case, so its path sits in the edit as plain text.
  EXPECT_EQ(Text(EncoderPage(), IDC_ENC_OSD_PATH), u"..\\..\\..\\etc\\passwd") << "kept as text, never opened";
  Load(u"D:\\utf8.ini");
  // The UTF-8 bytes after the mark must decode to U+00E9, not show up as two separate characters.
  EXPECT_EQ(Text(EncoderPage(), IDC_ENC_OSD_PATH), u"D:\\bilder\\\u00E9t\u00E9.bmp");

  // A chosen path that leaves the data folder reaches no file.
  Save(u"D:\\..\\outside.ini");
  // Had ".." escaped the mapped folder, the file would land in data_, next to the data folder. The
  // load that follows must merely be delivered.
  EXPECT_FALSE(std::filesystem::exists(data_ / "outside.ini"));
  Load(u"D:\\..\\outside.ini");
}

TEST_F(SettingsFileTest, CancellingChangesNothing) {
  // Both buttons are clicked with no file-dialog hook installed. Afterwards no property set may be
  // recorded and the data folder must stay empty.
  ASSERT_EQ(win32host::Click(GetDlgItem(main(), IDC_LOAD_SETTINGS)), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(main(), IDC_SAVE_SETTINGS)), InputResult::kDelivered);
  EXPECT_TRUE(filter_.sets.empty());
  EXPECT_TRUE(std::filesystem::is_empty(data_ / "data"));
}

}  // namespace
}  // namespace cfgpage_test
