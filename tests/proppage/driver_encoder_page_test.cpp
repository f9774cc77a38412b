// The driver and encoder pages through the layer: what each control sends through the custom set,
// the bounds of each "<" button (in range sent, out of range or untranslatable ignored, a packed
// resolution that would spill refused with a beep), and the values reaching the running driver.
#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

using SetList = std::vector<std::pair<ULONG, DWORD>>;

// Drives the pages against the scripted filter: filter_.values are what the page reads, and
// filter_.sets records each set it sends, in order, as id and value pairs.
class SubPageTest : public ScriptedPageTest {
 protected:
  // Values are stored before OpenPage so the page starts from them; the tab is clicked and the
  // page found by a control it owns, then the sets and beeps from opening are dropped so a test
  // sees only what its own input causes.
  void OpenWith(std::map<ULONG, DWORD> values, int control, int tab) {
    filter_.values = std::move(values);
    OpenPage();
    ASSERT_EQ(win32host::Click(GetDlgItem(main(), tab)), InputResult::kDelivered);
    page_ = SubPage(main(), control);
    ASSERT_NE(page_, nullptr);
    filter_.sets.clear();
    win32host::ClearBeeps();
  }
  // Makes a control that starts disabled reachable, as a later board would.
  void Reveal(int id) {
    // The control is both shown and enabled, so Type and Press deliver to controls the page keeps
    // hidden or disabled.
    ShowWindow(GetDlgItem(page_, id), SW_SHOW);
    EnableWindow(GetDlgItem(page_, id), TRUE);
  }
  // An ASSERT inside this helper returns only from the helper, so the test goes on after a failed
  // delivery; the id in the message names the control.
  void Type(int id, std::u16string_view text) {
    Reveal(id);
    ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, id), text), InputResult::kDelivered) << id;
  }
  void Press(int id) {
    Reveal(id);
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, id)), InputResult::kDelivered) << id;
  }
  // The sets since the last call.
  SetList TakeSets() {
    // A moved-from vector is valid but unspecified, so it is cleared to make sure the next call
    // starts empty.
    SetList sets = std::move(filter_.sets);
    filter_.sets.clear();
    return sets;
  }
  HWND page_ = nullptr;
};

class EncoderPageTest : public SubPageTest {
 protected:
  void SetUp() override {
    SubPageTest::SetUp();
    if (HasFatalFailure()) return;
    // 401 packs 1920 and 1080 as 0x780 << 12 | 0x438; 407, 412 and 415 at 1 select CBR, baseline
    // and CAVLC, and 400 at 0 selects H.264, as the first test checks.
    OpenWith({{401, 0x00780438}, {405, 30}, {407, 1}, {403, 4000000}, {412, 1}, {415, 1}, {400, 0}}, IDC_ENC_GOP, IDC_TAB_ENCODER);
  }
};

TEST_F(EncoderPageTest, StartsFromTheStreamsSettings) {
  EXPECT_EQ(Text(page_, IDC_ENC_WIDTH), u"1920");
  EXPECT_EQ(Text(page_, IDC_ENC_HEIGHT), u"1080");
  EXPECT_EQ(Text(page_, IDC_ENC_GOP), u"30");
  EXPECT_EQ(Text(page_, IDC_ENC_BITRATE), u"4000000");
  EXPECT_EQ(Text(page_, IDC_ENC_OSD_X), u"2");
  EXPECT_EQ(Text(page_, IDC_ENC_OSD_TRANS), u"1");
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_MODE_CBR), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_PROFILE_BASELINE), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_ENTROPY_CAVLC), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_FORMAT_H264), BST_CHECKED);
  struct Case {
    int id;
    bool visible, enabled;
  } cases[] = {
      {IDC_ENC_QUALITY, true, false},      {IDC_ENC_BITRATE, true, true},      {IDC_ENC_MAX_BITRATE, true, false},
      {IDC_ENC_LEVEL, true, false},        {IDC_ENC_BFRAMES_SET, true, false}, {IDC_ENC_ASPECT_SET, true, false},
      {IDC_ENC_PROFILE_MAIN, false, true}, {IDC_ENC_ENTROPY_CABAC, false, true}, {IDC_ENC_KEY_FRAME, true, true},
  };
  for (const Case& c : cases) {
    auto view = Find(page_, c.id);
    ASSERT_TRUE(view) << c.id;
    EXPECT_EQ(view->visible, c.visible) << c.id;
    EXPECT_EQ(view->enabled, c.enabled) << c.id;
  }
  // The limits fit the largest accepted values: 2 characters for an average rate up to 85, and 10
  // for a bitrate up to 600000000.
  EXPECT_EQ(Find(page_, IDC_ENC_AVG_FPS)->text_limit, 2u);
  EXPECT_EQ(Find(page_, IDC_ENC_BITRATE)->text_limit, 10u);
}

// The ranges shown are 0..255 for GOP, up to 85 for average rate, up to 254 for skip, up to 10000
// for quality and up to 600000000 for the bitrates; an empty GOP is sent as 0, and out-of-range
// text sends nothing.
TEST_F(EncoderPageTest, NumberButtonsSendOnlyValuesInTheirRange) {
  struct Case {
    int edit, button;
    std::u16string_view text;
    SetList expected;
  } cases[] = {
      {IDC_ENC_GOP, IDC_ENC_GOP_SET, u"10", {{405, 10}}},
      {IDC_ENC_GOP, IDC_ENC_GOP_SET, u"255", {{405, 255}}},
      {IDC_ENC_GOP, IDC_ENC_GOP_SET, u"256", {}},
      {IDC_ENC_GOP, IDC_ENC_GOP_SET, u"", {{405, 0}}},
      {IDC_ENC_AVG_FPS, IDC_ENC_AVG_FPS_SET, u"85", {{422, 85}}},
      {IDC_ENC_AVG_FPS, IDC_ENC_AVG_FPS_SET, u"86", {}},
      {IDC_ENC_SKIP, IDC_ENC_SKIP_SET, u"254", {{402, 254}}},
      {IDC_ENC_SKIP, IDC_ENC_SKIP_SET, u"255", {}},
      {IDC_ENC_QUALITY, IDC_ENC_QUALITY_SET, u"10000", {{404, 10000}}},
      {IDC_ENC_QUALITY, IDC_ENC_QUALITY_SET, u"10001", {}},
      {IDC_ENC_BITRATE, IDC_ENC_BITRATE_SET, u"600000000", {{403, 600000000}}},
      {IDC_ENC_BITRATE, IDC_ENC_BITRATE_SET, u"600000001", {}},
      {IDC_ENC_MAX_BITRATE, IDC_ENC_MAX_BITRATE_SET, u"600000000", {{409, 600000000}}},
      {IDC_ENC_MIN_BITRATE, IDC_ENC_MIN_BITRATE_SET, u"600000001", {}},
      // Too large for 32 bits: GetDlgItemInt does not translate it, and 0 is not sent instead.
      {IDC_ENC_BITRATE, IDC_ENC_BITRATE_SET, u"9999999999", {}},
      {IDC_ENC_LEVEL, IDC_ENC_LEVEL_SET, u"0", {}},
      {IDC_ENC_LEVEL, IDC_ENC_LEVEL_SET, u"41", {{414, 41}}},
      {IDC_ENC_BFRAMES, IDC_ENC_BFRAMES_SET, u"2", {}},
      {IDC_ENC_ASPECT_X, IDC_ENC_ASPECT_SET, u"16", {}},
  };
  for (const Case& c : cases) {
    Type(c.edit, c.text);
    Press(c.button);
    // TakeSets returns only this row's sets, since each call empties the list.
    EXPECT_EQ(TakeSets(), c.expected) << c.button << " " << Narrow(std::u16string(c.text));
    EXPECT_EQ(Text(page_, c.edit), c.text) << "the edit keeps the text";
  }
}

// Width is shifted left 12 bits and added to height, so each must be 1..4095: 4095 x 4095 gives
// 0x00FFFFFF and 1 x 1 gives 0x1001; 4096, 0, empty or untranslatable text sends nothing and beeps
// once at 523 Hz for 100 ms.
TEST_F(EncoderPageTest, PostResolutionPacksTwelveBitHalvesAndRefusesSpills) {
  struct Case {
    std::u16string_view width, height;
    SetList expected;
    bool beep;
  } cases[] = {
      {u"1920", u"1080", {{401, 0x00780438}}, false},
      {u"4095", u"4095", {{401, 0x00FFFFFF}}, false},
      {u"1", u"1", {{401, 0x1001}}, false},
      {u"4096", u"1080", {}, true},
      {u"1920", u"4096", {}, true},
      {u"0", u"1080", {}, true},
      {u"1920", u"", {}, true},
      {u"99999999999", u"1080", {}, true},
  };
  for (const Case& c : cases) {
    Type(IDC_ENC_WIDTH, c.width);
    Type(IDC_ENC_HEIGHT, c.height);
    // Beeps are cleared after typing so that only the press's beeps are counted.
    win32host::ClearBeeps();
    Press(IDC_ENC_RESOLUTION_SET);
    EXPECT_EQ(TakeSets(), c.expected) << Narrow(std::u16string(c.width)) << "x" << Narrow(std::u16string(c.height));
    EXPECT_EQ(Text(page_, IDC_ENC_WIDTH), c.width) << "shown again as read back, or left as typed";
    auto beeps = win32host::Beeps();
    ASSERT_EQ(beeps.size(), c.beep ? 1u : 0u);
    if (c.beep) {
      EXPECT_EQ(beeps[0].frequency, 523u);
      EXPECT_EQ(beeps[0].duration_ms, 100u);
    }
  }
}

// Each press sends at once: ABR sends 2 and VBR 0 (CBR is the preset 1), CABAC sends 2 and CAVLC
// 1, and the high profile row sends nothing yet is checked afterwards.
TEST_F(EncoderPageTest, ChoicesAndKeyFrameSendAtOnce) {
  struct Case {
    int id;
    SetList expected;
  } cases[] = {
      {IDC_ENC_KEY_FRAME, {{406, 1}}},        {IDC_ENC_MODE_ABR, {{407, 2}}},
      {IDC_ENC_MODE_VBR, {{407, 0}}},         {IDC_ENC_PROFILE_BASELINE, {{412, 1}}},
      {IDC_ENC_PROFILE_HIGH, {}},             {IDC_ENC_ENTROPY_CABAC, {{415, 2}}},
      {IDC_ENC_ENTROPY_CAVLC, {{415, 1}}},    {IDC_ENC_FORMAT_HEVC, {{400, 1}}},
      {IDC_ENC_OSD_ENABLE, {{914, 1}}},       {IDC_ENC_OSD_DISABLE, {{914, 0}}},
  };
  for (const Case& c : cases) {
    Press(c.id);
    EXPECT_EQ(TakeSets(), c.expected) << c.id;
    // Every choice stays checked after its press, but the key frame button sends 406 = 1 and is
    // left unchecked.
    EXPECT_EQ(IsDlgButtonChecked(page_, c.id) == BST_CHECKED, c.id != IDC_ENC_KEY_FRAME) << c.id;
  }
  EXPECT_TRUE(Logged(u"[QV] dwEncoderOSDFunction : 0\n"));
  // After the rows, pressing ABR again disables quality and enables the minimum bitrate button;
  // the profile pair still shows high from its row rather than baseline.
  Press(IDC_ENC_MODE_ABR);
  EXPECT_FALSE(Find(page_, IDC_ENC_QUALITY)->enabled);
  EXPECT_TRUE(Find(page_, IDC_ENC_MIN_BITRATE_SET)->enabled);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_MODE_VBR), 0u);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_PROFILE_HIGH), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_ENC_PROFILE_BASELINE), 0u);
}

TEST_F(EncoderPageTest, OsdPicturePrintsItsPathWithoutSendingIt) {
  // The path is 3 + 96 + 4 = 103 characters, the length the printed line reports.
  std::u16string path = u"D:\\" + std::u16string(96, u'p') + u".bmp";
  // The hook answers the open-file request: it checks the title and starting folder, then returns
  // path as the chosen file.
  win32host::SetFileDialogHook([&](const win32host::FileDialogRequest& request) -> std::optional<std::u16string> {
    EXPECT_EQ(request.title, u"Open Image File");
    EXPECT_EQ(request.initial_dir, u"D:\\");
    return path;
  });
  Press(IDC_ENC_OSD_BROWSE);
  // The hook is reset right after the press because the lambda holds path by reference and must
  // not answer a later dialog.
  win32host::SetFileDialogHook({});
  EXPECT_EQ(Text(page_, IDC_ENC_OSD_PATH), path);
  Press(IDC_ENC_OSD_SET);
  // Set sends no property; the only effect checked here is the debug line below.
  EXPECT_TRUE(TakeSets().empty());
  auto lines = win32host::DebugOutput();
  ASSERT_FALSE(lines.empty());
  std::u16string expected = u"[QV]  OSD PICTURE File " + path + u" , Path Len : 103, nIndex : 0, nX :2, nY : 2, nTransparent : 1 \n";
  // substr(0, 255) applies the debug print's 255-character cut to the expected text, whatever its
  // length.
  EXPECT_EQ(lines.back(), expected.substr(0, 255)) << "a long line is formatted in full, then cut";
}

class DriverPageTest : public SubPageTest {
 protected:
  void SetUp() override {
    SubPageTest::SetUp();
    if (HasFatalFailure()) return;
    // 242 = 0x1234 has nothing in its upper 16 bits, so the maximal width shows 0; 13 = 2 leaves
    // print debug unchecked; 233 packs 1920 and 1080 as 0x0780 << 16 | 0x0438.
    OpenWith({{13, 2}, {220, 1}, {233, 0x07800438}, {242, 0x1234}, {278, 1}, {256, 0}}, IDC_DRV_PRINT_DEBUG, IDC_TAB_DRIVER);
  }
};

TEST_F(DriverPageTest, StartsFromTheDriversSwitches) {
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_AUTO_RESOLUTION), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_PRINT_DEBUG), 0u) << "checked only for 1";
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_CUSTOM_RESOLUTION), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_MAXIMAL_RESOLUTION), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_RGB_LIMIT_RANGE), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DRV_RGB_FULL_RANGE), 0u);
  EXPECT_EQ(Text(page_, IDC_DRV_CUSTOM_WIDTH), u"1920");
  EXPECT_EQ(Text(page_, IDC_DRV_CUSTOM_HEIGHT), u"1080");
  EXPECT_EQ(Text(page_, IDC_DRV_MAXIMAL_WIDTH), u"0") << "no upper half";
  EXPECT_EQ(Text(page_, IDC_DRV_AUDIO_BUFFER_SIZE), u"8192");
  EXPECT_TRUE(Find(page_, IDC_DRV_FRAME_RATE_ADJUST)->enabled);
  EXPECT_FALSE(Find(page_, IDC_DRV_SKYPE)->enabled);
}

// Rows build on each other: frame rate adjust sends 1 then 0, auto resolution goes from the preset
// 1 to 0, print debug from 2 to 1, and the maximal resolution switch sends nothing.
TEST_F(DriverPageTest, SwitchesWriteTheirPropertyAsClicked) {
  struct Case {
    int id;
    SetList expected;
  } cases[] = {
      {IDC_DRV_FRAME_RATE_ADJUST, {{218, 1}}}, {IDC_DRV_FRAME_RATE_ADJUST, {{218, 0}}},
      {IDC_DRV_AUTO_RESOLUTION, {{220, 0}}},   {IDC_DRV_PRINT_DEBUG, {{13, 1}}},
      {IDC_DRV_SKYPE, {{238, 1}}},             {IDC_DRV_NATIVE_YUV422, {{380, 1}}},
      {IDC_DRV_SUB_ENCODER, {{273, 1}}},       {IDC_DRV_MAXIMAL_RESOLUTION, {}},
      {IDC_DRV_RGB_FULL_RANGE, {{278, 0}}},    {IDC_DRV_RGB_LIMIT_RANGE, {{278, 1}}},
  };
  for (const Case& c : cases) {
    Press(c.id);
    EXPECT_EQ(TakeSets(), c.expected) << c.id;
  }
}

// The halves here are 16 bits, width << 16 | height, so 65535 x 65535 gives 0xFFFFFFFF and 65536
// or 70000 is refused with a beep; the custom pair refuses height 0, while the maximal pair sends
// 1920 x 0 as 0x07800000.
TEST_F(DriverPageTest, ResolutionPairsKeepSixteenBitHalves) {
  struct Case {
    int width_edit, height_edit, button;
    std::u16string_view width, height;
    SetList expected;
    bool beep;
  } cases[] = {
      {IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, IDC_DRV_CUSTOM_SET, u"1920", u"1080", {{233, 0x07800438}}, false},
      {IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, IDC_DRV_CUSTOM_SET, u"65535", u"65535", {{233, 0xFFFFFFFF}}, false},
      {IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, IDC_DRV_CUSTOM_SET, u"1920", u"0", {}, true},
      {IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, IDC_DRV_CUSTOM_SET, u"1920", u"65536", {}, true},
      {IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, IDC_DRV_CUSTOM_SET, u"65536", u"1080", {}, true},
      {IDC_DRV_MAXIMAL_WIDTH, IDC_DRV_MAXIMAL_HEIGHT, IDC_DRV_MAXIMAL_SET, u"1920", u"0", {{242, 0x07800000}}, false},
      {IDC_DRV_MAXIMAL_WIDTH, IDC_DRV_MAXIMAL_HEIGHT, IDC_DRV_MAXIMAL_SET, u"1920", u"70000", {}, true},
  };
  for (const Case& c : cases) {
    Type(c.width_edit, c.width);
    Type(c.height_edit, c.height);
    win32host::ClearBeeps();
    Press(c.button);
    EXPECT_EQ(TakeSets(), c.expected) << Narrow(std::u16string(c.width)) << "x" << Narrow(std::u16string(c.height));
    EXPECT_EQ(win32host::Beeps().size(), c.beep ? 1u : 0u);
  }
  // The width edit still holds 1920 from the last row; after this press it shows 0 instead.
  Type(IDC_DRV_MAXIMAL_HEIGHT, u"0");
  Press(IDC_DRV_MAXIMAL_SET);
  EXPECT_EQ(Text(page_, IDC_DRV_MAXIMAL_WIDTH), u"0") << "a reply without a height shows 0 and 0";
}

// The set button checks its switch first: while it is unchecked nothing is sent, and only after
// the switch is pressed does it send 256 = 4096.
TEST_F(DriverPageTest, AudioBufferIsSentOnlyWhileItsSwitchIsChecked) {
  Type(IDC_DRV_AUDIO_BUFFER_SIZE, u"4096");
  Press(IDC_DRV_AUDIO_BUFFER_SET);
  EXPECT_TRUE(TakeSets().empty());
  Press(IDC_DRV_AUDIO_BUFFER_ADJUST);
  EXPECT_TRUE(TakeSets().empty()) << "the switch itself sends nothing";
  Press(IDC_DRV_AUDIO_BUFFER_SET);
  EXPECT_EQ(TakeSets(), (SetList{{256, 4096}}));
}

// The captions of the two pages follow the language list: the encoder page in all three
// languages, the driver page in English and traditional Chinese only (under CHS it keeps what it
// shows). Back in English every caption is the template's again.
class DriverEncoderCaptionTest : public ScriptedPageTest {
 protected:
  using Captions = std::map<int, std::u16string>;
  // Edits are left out so typed values are not taken as captions; a failed snapshot gives an empty
  // map.
  static Captions CaptionsOf(HWND page) {
    Captions captions;
    auto view = win32host::Snapshot(page);
    if (!view) return captions;
    for (const auto& child : view->children) {
      if (child.class_name != u"Edit") captions[child.id] = child.text;
    }
    return captions;
  }
  // Counts the ids whose text differs; at() throws if an id in before is missing from after, which
  // cannot happen here because both maps come from the same page.
  static size_t Changed(const Captions& before, const Captions& after) {
    size_t changed = 0;
    for (const auto& [id, text] : before) changed += after.at(id) != text;
    return changed;
  }
  // Index 0 is English, 1 is simplified and 2 is traditional Chinese, as the captions checked
  // below show.
  void Choose(int language) {
    ASSERT_EQ(win32host::SelectItem(GetDlgItem(main(), IDC_LANGUAGE), language), InputResult::kDelivered);
  }
};

TEST_F(DriverEncoderCaptionTest, TheLanguageListRelabelsTheDriverAndEncoderPages) {
  OpenPage();
  HWND driver = SubPage(main(), IDC_DRV_PRINT_DEBUG);
  HWND encoder = SubPage(main(), IDC_ENC_GOP);
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(encoder, nullptr);
  // The English captions are taken before any change, so each later language and the return to
  // index 0 can be compared with them.
  const Captions driver_english = CaptionsOf(driver), encoder_english = CaptionsOf(encoder);

  Choose(1);
  EXPECT_EQ(Text(encoder, IDC_ENCODER_GROUP), u"高级编码流属性 :");
  EXPECT_EQ(Text(encoder, IDC_ENC_KEY_FRAME_LABEL), u"强制关键帧");
  EXPECT_EQ(Text(encoder, IDC_ENC_KEY_FRAME), u"FROCE");
  EXPECT_EQ(Changed(encoder_english, CaptionsOf(encoder)), 29u) << "every label, hint and worded choice";
  EXPECT_EQ(CaptionsOf(driver), driver_english) << "no simplified Chinese captions on the driver page";

  Choose(2);
  EXPECT_EQ(Text(encoder, IDC_ENCODER_GROUP), u"進階編碼串流屬性 :");
  EXPECT_EQ(Text(driver, IDC_DRIVER_GROUP), u"進階驅動屬性 :");
  EXPECT_EQ(Text(driver, IDC_DRV_RGB_LIMIT_RANGE), u"限制範圍");
  EXPECT_EQ(Changed(encoder_english, CaptionsOf(encoder)), 29u);
  EXPECT_EQ(Changed(driver_english, CaptionsOf(driver)), 17u) << "every check box, group and choice";
  const Captions driver_traditional = CaptionsOf(driver);

  Choose(1);
  EXPECT_EQ(CaptionsOf(driver), driver_traditional) << "CHS keeps the driver page's captions as they are";

  Choose(0);
  EXPECT_EQ(CaptionsOf(driver), driver_english);
  EXPECT_EQ(CaptionsOf(encoder), encoder_english);
}

// On the running machine: the values the page sends are the driver's settings.
class EncoderOnMachineTest : public MachinePageTest {};

// On the running driver, GOP 10 is stored, an average rate of 86 leaves 422 as it was, and 1280 x
// 720 is stored as (1280 << 12) + 720 = 5243600.
TEST_F(EncoderOnMachineTest, GopAndResolutionReachTheDriver) {
  OpenPage();
  ASSERT_EQ(win32host::Click(GetDlgItem(main(), IDC_TAB_ENCODER)), InputResult::kDelivered);
  HWND page = SubPage(main(), IDC_ENC_GOP);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page, IDC_ENC_GOP), u"10"), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(page, IDC_ENC_GOP_SET)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(405), 10u);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page, IDC_ENC_AVG_FPS), u"86"), InputResult::kDelivered);
  // This is read before the press so the check shows the refused value left the driver's setting
  // untouched.
  DWORD average = GetWord(422);
  ASSERT_EQ(win32host::Click(GetDlgItem(page, IDC_ENC_AVG_FPS_SET)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(422), average);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page, IDC_ENC_WIDTH), u"1280"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page, IDC_ENC_HEIGHT), u"720"), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(page, IDC_ENC_RESOLUTION_SET)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(401), (1280u << 12) + 720u);
  EXPECT_EQ(Text(page, IDC_ENC_WIDTH), u"1280");
  EXPECT_EQ(win32host::Click(GetDlgItem(page, IDC_ENC_KEY_FRAME)), InputResult::kDelivered);
}

}  // namespace
}  // namespace cfgpage_test
