// The device page through the layer on the running machine: initial states, the table of simple
// choices, input selection, the volume slider reaching the card's gain, cropping, the wheel, and
// the debug panel behind Ctrl+D.
#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

// Copies each char into a char16_t, which is enough for the digits and minus sign that
// std::to_string produces, and nothing wider.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Opens the main page on the running machine and keeps the device page, so each test drives its
// controls and reads the results back through GetWord and the card's registers.
class DevicePageTest : public MachinePageTest {
 protected:
  void SetUp() override {
    MachinePageTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that call, so stopping here keeps
    // OpenPage from running on a fixture that is not ready.
    if (HasFatalFailure()) return;
    OpenPage();
    page_ = DevicePage();
    ASSERT_NE(page_, nullptr);
  }
  // Makes a control a person could not reach reachable, as a later board would show it.
  void Reveal(int id) {
    // The control is both shown and enabled, so a click, scroll or wheel turn is delivered
    // whatever state the page left it in.
    ShowWindow(GetDlgItem(page_, id), SW_SHOW);
    EnableWindow(GetDlgItem(page_, id), TRUE);
  }
  // These are the low four bits of the card's indirect register 0x180; the slider test expects 8
  // for volume 128 and 4 for volume 64.
  std::uint8_t InputZeroGain() { return card().IndirectRegister(0x180) & 0xF; }
  HWND page_ = nullptr;
};

// Each row gives a control's visibility, enablement and check state right after the page opens;
// they are checked apart because groups can be visible yet disabled, and some controls hidden yet
// enabled.
TEST_F(DevicePageTest, LiveControlsShowTheCardsSettings) {
  struct Case {
    int id;
    bool visible, enabled;
    UINT check;
  } cases[] = {
      {IDC_VIDEO_INPUT_1, true, true, BST_CHECKED},  {IDC_VIDEO_INPUT_1 + 1, false, false, 0},
      {IDC_VIDEO_INPUT_AUTO, false, false, 0},       {IDC_DEINTERLACE_SW, false, true, 0},
      {IDC_SCALE_STRETCH, true, true, BST_CHECKED},  {IDC_MIRROR_VERTICAL, true, true, 0},
      {IDC_AUDIO_INPUT_GROUP, true, false, 0},       {IDC_VIDEO_EXTEND_1, true, false, BST_CHECKED},
      {IDC_CROP_GROUP, true, false, 0},              {IDC_DEBUG_GROUP, false, true, 0},
  };
  for (const Case& c : cases) {
    auto view = Find(page_, c.id);
    ASSERT_TRUE(view) << c.id;
    EXPECT_EQ(view->visible, c.visible) << c.id;
    EXPECT_EQ(view->enabled, c.enabled) << c.id;
    EXPECT_EQ(view->check, c.check) << c.id;
  }
  // The deinterlace pair follows property 200 as the driver holds it: nonzero checks HW and clears
  // OFF, and zero does the reverse.
  UINT deinterlaced = GetWord(200) != 0 ? BST_CHECKED : BST_UNCHECKED;
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DEINTERLACE_HW), deinterlaced);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_DEINTERLACE_OFF), deinterlaced == BST_CHECKED ? 0u : 1u);
  EXPECT_EQ(Text(page_, IDC_VIDEO_INPUT_1), u"1/COMPOSITE");
  EXPECT_EQ(Text(page_, IDC_CROP_W_LABEL), u"CROP HORIZONTAL WIDTH") << "relabelled without the suffix";
  EXPECT_EQ(Text(page_, IDC_VOLUME_LABEL), u"128");
  auto slider = Find(page_, IDC_VOLUME_SLIDER);
  EXPECT_EQ(slider->range_min, 0);
  EXPECT_EQ(slider->range_max, 255);
  EXPECT_EQ(slider->position, 128);
  // Eight characters is the width of the zero-padded hex that the read button writes back, as in
  // 0000001A.
  EXPECT_EQ(Find(page_, IDC_DEBUG_REG_INDEX)->text_limit, 8u);
  EXPECT_EQ(Find(page_, IDC_CROP_GROUP)->theme, u" ");
}

// Rows run in order on one page, so the repeated vertical mirror row shows a second click writing
// 0; an offset from a group's first id is the value written, e.g. IDC_DENOISE_OFF + 2 writes 2 to
// 217.
TEST_F(DevicePageTest, ChoicesWriteTheirProperty) {
  struct Case {
    int id;
    ULONG property;
    DWORD value;
  } cases[] = {
      {IDC_SCALE_FIT, 275, 1},          {IDC_SCALE_FILL, 275, 2},          {IDC_SCALE_STRETCH, 275, 0},
      {IDC_DEINTERLACE_HW, 200, 1},     {IDC_DEINTERLACE_OFF, 200, 0},     {IDC_MIRROR_VERTICAL, 244, 1},
      {IDC_MIRROR_HORIZONTAL, 245, 1},  {IDC_MIRROR_VERTICAL, 244, 0},     {IDC_DENOISE_OFF + 2, 217, 2},
      {IDC_VIDEO_EXTEND_1 + 3, 226, 3}, {IDC_AUDIO_EXTEND_1 + 1, 252, 1},  {IDC_PIPE_AUTO + 2, 10, 2},
      {IDC_INPUT_SOG, 234, 1},          {IDC_DEINTERLACE_LEVEL_OFF + 8, 200, 8},
  };
  for (const Case& c : cases) {
    // Many of these controls start hidden or disabled on this board, and Click would not deliver
    // to them.
    Reveal(c.id);
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, c.id)), InputResult::kDelivered) << c.id;
    EXPECT_EQ(GetWord(c.property), c.value) << c.id;
  }
}

TEST_F(DevicePageTest, TheVolumeSliderSetsTheCardsGain) {
  HWND slider = GetDlgItem(page_, IDC_VOLUME_SLIDER);
  // A thumb-track scroll carries its own position; 128 is where the page opened, so this checks
  // the gain for the starting volume.
  ASSERT_EQ(win32host::Scroll(slider, TB_THUMBTRACK, 128), InputResult::kDelivered);
  EXPECT_EQ(InputZeroGain(), 8) << "volume 128";
  ASSERT_EQ(win32host::Scroll(slider, TB_THUMBTRACK, 64), InputResult::kDelivered);
  EXPECT_EQ(GetWord(251), 64u);
  EXPECT_EQ(Text(page_, IDC_VOLUME_LABEL), u"64");
  EXPECT_EQ(InputZeroGain(), 4);

  struct Case {
    DWORD start;
    int code;
    DWORD expected;
  } cases[] = {
      {253, TB_PAGEDOWN, 255}, {2, TB_PAGEUP, 0}, {100, TB_PAGEUP, 96}, {100, TB_PAGEDOWN, 104}, {100, TB_LINEDOWN, 100},
  };
  for (const Case& c : cases) {
    // Both the property and the slider are set so the step starts from c.start on either side; a
    // page step moves by 4 clamped to 0..255 (253 down gives 255, 2 up gives 0), and a line step
    // leaves 100 as it is.
    SetWord(251, c.start);
    SendMessageW(slider, TBM_SETPOS, TRUE, c.start);
    ASSERT_EQ(win32host::Scroll(slider, c.code), InputResult::kDelivered);
    EXPECT_EQ(GetWord(251), c.expected) << c.start << " code " << c.code;
    if (c.code != TB_LINEDOWN) {
      EXPECT_EQ(Text(page_, IDC_VOLUME_LABEL), Wide(std::to_string(c.expected)));
    }
  }
}

TEST_F(DevicePageTest, InputSelectionOffersTheAudioInputsOfTheInput) {
  // The default board has microphone and mixer inputs (property 9 has its five low bits set).
  ASSERT_EQ(GetWord(9) & 0x1F, 0x1Fu);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_VIDEO_INPUT_1)), InputResult::kDelivered);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, IDC_AUDIO_INPUT_3)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_AUDIO_INPUT_GROUP)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_AUDIO_EXTEND_1)));
  // Input 1 writes 0 to both 232 and 201; later, input 6 writes 201 = 5 and AUTO writes 232 = 1.
  EXPECT_EQ(GetWord(232), 0u);
  EXPECT_EQ(GetWord(201), 0u);
  // Messages are pumped for 1000 ms, which in this test is long enough for the main page's tick to
  // run.
  Pump(1000);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, IDC_AUDIO_INPUT_3))) << "the main page's tick hides them again";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_AUDIO_INPUT_GROUP)));

  // Input 6 starts hidden; clicking it enables the four audio extend choices and their group.
  Reveal(IDC_VIDEO_INPUT_6);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_VIDEO_INPUT_6)), InputResult::kDelivered);
  for (int id = IDC_AUDIO_EXTEND_1; id <= IDC_AUDIO_EXTEND_4; ++id) EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, id)));
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_AUDIO_EXTEND_GROUP)));
  EXPECT_EQ(GetWord(201), 5u);

  Reveal(IDC_VIDEO_INPUT_AUTO);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_VIDEO_INPUT_AUTO)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(232), 1u);
}

TEST_F(DevicePageTest, CroppingSendsTheFourValuesAndTheWheelStepsThem) {
  for (int id : {IDC_CROP_X, IDC_CROP_Y, IDC_CROP_W, IDC_CROP_H, IDC_CROP_SET}) Reveal(id);
  // X starts at 1920 and H at 1080, values where a backward wheel turn no longer raises them.
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_CROP_X), u"1920"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_CROP_Y), u"0"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_CROP_W), u"640"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_CROP_H), u"1080"), InputResult::kDelivered);
  struct Case {
    int id;
    int delta;
    const char16_t* after;
  } cases[] = {
      {IDC_CROP_X, -WHEEL_DELTA, u"1920"},  // backward increases, up to the width
      {IDC_CROP_X, WHEEL_DELTA, u"1919"},   {IDC_CROP_Y, WHEEL_DELTA, u"0"},
      {IDC_CROP_Y, -WHEEL_DELTA, u"1"},     {IDC_CROP_H, -WHEEL_DELTA, u"1080"},
  };
  for (const Case& c : cases) {
    win32host::Click(GetDlgItem(page_, c.id));
    ASSERT_EQ(win32host::Wheel(GetDlgItem(page_, c.id), c.delta), InputResult::kDelivered);
    EXPECT_EQ(Text(page_, c.id), c.after) << c.id;
  }
  // Set sends all four edits as one record; reading 390 back gives what the wheel left, X 1919 and
  // Y 1, not the typed 1920 and 0.
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_CROP_SET)), InputResult::kDelivered);
  custom_property::CropRecord crop = {};
  ASSERT_EQ(Request(390, KSPROPERTY_TYPE_GET, &crop, sizeof crop), S_OK);
  EXPECT_EQ(crop.X, 1919u);
  EXPECT_EQ(crop.Y, 1u);
  EXPECT_EQ(crop.W, 640u);
  EXPECT_EQ(crop.H, 1080u);
}

TEST_F(DevicePageTest, CtrlDRevealsTheDebugPanelWhichReadsZeroOnThisBoard) {
  // The debug panel is hidden before Ctrl+D, so its read button cannot be reached.
  EXPECT_EQ(win32host::Click(GetDlgItem(page_, IDC_DEBUG_REG_READ)), InputResult::kNotReachable);
  ASSERT_EQ(win32host::HotKey(MOD_CONTROL, 'D'), InputResult::kDelivered);
  // Pending messages are pumped so that whatever the hot key set off has run before the panel is
  // checked.
  win32host::PumpPendingMessages();
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(page_, IDC_DEBUG_GROUP)));
  // Both edits take hex: 1A is logged as index 26, and the read rewrites both as eight uppercase
  // digits, with the typed BEEF replaced by the value read.
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_DEBUG_REG_INDEX), u"1A"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_DEBUG_REG_VALUE), u"BEEF"), InputResult::kDelivered);
  win32host::ClearDebugOutput();
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_DEBUG_REG_READ)), InputResult::kDelivered);
  EXPECT_EQ(Text(page_, IDC_DEBUG_REG_INDEX), u"0000001A");
  EXPECT_EQ(Text(page_, IDC_DEBUG_REG_VALUE), u"00000000");
  EXPECT_TRUE(Logged(u"[QV] REG_READ : nIndex : 26, nValue : 0\n"));
  EXPECT_TRUE(Logged(u"[QV] REG_READ : szIndex : 0000001A, szValue : 00000000\n"));

  // These are hex too: a0 is logged as 160 and 55 as 85; the write rewrites data as 00000055, and
  // the read rewrites the address as 000000A0.
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_DEBUG_I2C_ADDRESS), u"a0"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_DEBUG_I2C_SUB), u"3"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_DEBUG_I2C_DATA), u"55"), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_DEBUG_I2C_WRITE)), InputResult::kDelivered);
  EXPECT_TRUE(Logged(u"[QV] I2C_WRITE : nSlave : 160, nSub : 3, nData : 85\n"));
  EXPECT_EQ(Text(page_, IDC_DEBUG_I2C_DATA), u"00000055");
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_DEBUG_I2C_READ)), InputResult::kDelivered);
  EXPECT_EQ(Text(page_, IDC_DEBUG_I2C_ADDRESS), u"000000A0");
  EXPECT_EQ(Text(page_, IDC_DEBUG_I2C_DATA), u"00000000") << "the read-back reads 0 on this board";
}

}  // namespace
}  // namespace cfgpage_test
