// The main dialog on the running machine: building the sub-pages, the information box once a
// second, tab switching, languages, tooltips, and the interfaces the page holds.
#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

// Adds nothing to the machine fixture, so each test chooses how it opens the page: through
// OpenPage and its 200 ms pump, or through the harness directly when it must look before the first
// tick.
class MainPageTest : public MachinePageTest {};

TEST_F(MainPageTest, TheFirstTickBuildsTheFullPageWithTheReceiverTabGreyed) {
  // Opens through the harness instead of OpenPage, so no messages are pumped yet and the page can
  // be seen before its first tick.
  ASSERT_EQ(harness_.Open(proxy_.get()), S_OK);
  EXPECT_EQ(harness_.frame().title(), u"Custom Properties");
  EXPECT_EQ(DevicePage(), nullptr) << "sub-pages wait for the first tick";
  // The first tick falls within these 100 ms, as OpenPage's own comment counts it; after it the
  // sub-pages exist.
  Pump(100);
  ASSERT_NE(DevicePage(), nullptr);
  ASSERT_NE(ReceiverPage(), nullptr);
  EXPECT_TRUE(Logged(u"[QV] GET SOFTWARE SHOW VALUE : 2 , dwSerialNumber : [58641797]\n"));
  EXPECT_TRUE(IsWindowVisible(DevicePage()));
  EXPECT_FALSE(IsWindowVisible(ReceiverPage()));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main(), IDC_TAB_RECEIVER))) << "greyed as soon as the pages exist";
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(main(), IDC_TAB_ENCODER)));
  EXPECT_EQ(IsDlgButtonChecked(main(), IDC_TAB_DEVICE), static_cast<UINT>(BST_CHECKED));
  // The pages sit below the tab buttons, across the dialog.
  RECT tab, page;
  GetWindowRect(GetDlgItem(main(), IDC_TAB_ENCODER), &tab);
  GetWindowRect(DevicePage(), &page);
  // Both rectangles come from GetWindowRect in screen coordinates, so the page's top edge sits
  // exactly 5 pixels below the tab buttons' bottom edge.
  EXPECT_EQ(page.top, tab.bottom + 5);
  auto languages = Find(main(), IDC_LANGUAGE);
  ASSERT_TRUE(languages);
  // The index in this list is what property 19 stores, as the language tests check, so index 0 is
  // the first entry here.
  EXPECT_EQ(languages->items, (std::vector<std::u16string>{u"ENG", u"CHS", u"CHT"}));
  EXPECT_EQ(languages->selection, 0);
}

TEST_F(MainPageTest, TheInformationBoxFollowsTheCardOnceASecond) {
  OpenPage();
  // The information box refreshes once a second; 1000 ms on top of OpenPage's 200 ms covers at
  // least one refresh.
  Pump(1000);
  EXPECT_EQ(Text(main(), IDC_VALUE_DRIVER_VERSION), u": 1.1.0.186.0 2019.07.24");
  EXPECT_EQ(Text(main(), IDC_VALUE_CARD_INFO).substr(0, 14), u": SN58641797, ");
  // Only the start and the text from offset 24 on are compared; characters 14 to 23 are left
  // unchecked.
  EXPECT_EQ(Text(main(), IDC_VALUE_CARD_INFO).substr(24), u", MN17975864");
  EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_COLORIMETRY), u": UNKNOWN");
  EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_COLORRANGE), u": UNKNOWN");
  EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_DEBUG_INFO), u": 0x00000000");
  // With no stream running, all three counters read zero.
  EXPECT_EQ(Text(main(), IDC_VALUE_STREAM_INFO), u": PV00000000, PA00000000, EV00000000");

  StartPreview();
  Pump(2000);
  std::u16string first = Text(main(), IDC_VALUE_STREAM_INFO);
  Pump(1000);
  std::u16string second = Text(main(), IDC_VALUE_STREAM_INFO);
  // substr(4, 8) takes the eight digits after ": PV", so ": PV00000123, ..." gives "00000123" and
  // stoi gives 123; the counter must grow between two readings a second apart.
  EXPECT_LT(std::stoi(Narrow(first.substr(4, 8))), std::stoi(Narrow(second.substr(4, 8))))
      << Narrow(first) << " then " << Narrow(second);
  EXPECT_GT(std::stoi(Narrow(first.substr(4, 8))), 0);
}

TEST_F(MainPageTest, SignalStatusSaysSignalLossWhenTheInputLosesItsSignal) {
  OpenPage();
  StartPreview();
  Pump(2000);
  std::u16string locked = Text(main(), IDC_VALUE_SIGNAL_STATUS);
  EXPECT_NE(locked, u": SIGNAL LOSS");
  // Only input 0 of card 0 loses its signal; the 2000 ms pumps span at least one refresh of the
  // status text.
  card().SetSignalPresent(0, false);
  Pump(2000);
  EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_STATUS), u": SIGNAL LOSS");
  card().SetSignalPresent(0, true);
  Pump(2000);
  // Restoring the signal must bring back exactly the text seen while locked, not just any text
  // other than signal loss.
  EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_STATUS), locked);
}

TEST_F(MainPageTest, TabButtonsShowOnePageAndHideTheOthers) {
  OpenPage();
  // Each page is found by a control that only it holds, so the four handles are distinct.
  HWND pages[4] = {DevicePage(), ReceiverPage(), SubPage(main(), IDC_DRIVER_GROUP), SubPage(main(), IDC_ENCODER_GROUP)};
  for (HWND page : pages) ASSERT_NE(page, nullptr);
  const int tabs[4] = {IDC_TAB_DEVICE, IDC_TAB_RECEIVER, IDC_TAB_DRIVER, IDC_TAB_ENCODER};
  // The order starts away from the device page shown at opening, so every click changes which page
  // is visible.
  for (int shown : {2, 3, 0, 1}) {
    if (tabs[shown] == IDC_TAB_RECEIVER) {
      EXPECT_EQ(win32host::Click(GetDlgItem(main(), tabs[shown])), InputResult::kNotReachable) << "greyed";
      // The greyed tab cannot be clicked, so its BN_CLICKED command is sent directly to reach the
      // same switching code.
      SendMessageW(main(), WM_COMMAND, MAKEWPARAM(tabs[shown], BN_CLICKED), 0);
    } else {
      EXPECT_EQ(win32host::Click(GetDlgItem(main(), tabs[shown])), InputResult::kDelivered);
    }
    // The != FALSE turns the BOOL into a bool, so exactly one page, the chosen one, may be visible
    // at each step.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(IsWindowVisible(pages[i]) != FALSE, i == shown) << shown << " " << i;
  }
}

// The cases start at index 1, so every selection changes the current one, and they end on index 0.
TEST_F(MainPageTest, TheLanguageListRelabelsEveryPageAndIsStoredOnTheCard) {
  OpenPage();
  struct Case {
    int index;
    const char16_t* tab;
    const char16_t* status;
    const char16_t* device_group;
    const char16_t* receiver_group;
    const char16_t* crop_label;
  } cases[] = {
      {1, u"设备属性", u"信号状态", u"视频输入 : ", u"其他属性 :", u"裁剪 X 位置"},
      {2, u"設備屬性", u"信號狀態", u"視頻輸入 : ", u"其他屬性 :", u"裁剪 X 位置"},
      {0, u"DEVICE PROPERTY", u"SIGNAL STATUS", u"VIDEO INPUT : ", u"OTHER  PROPERTIES :", u"CROP X POSITION"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(win32host::SelectItem(GetDlgItem(main(), IDC_LANGUAGE), c.index), InputResult::kDelivered);
    // Property 19 is read straight from the filter, not from the page, so this checks what the
    // card itself stored.
    EXPECT_EQ(GetWord(19), static_cast<DWORD>(c.index));
    EXPECT_EQ(Text(main(), IDC_TAB_DEVICE), c.tab);
    EXPECT_EQ(Text(main(), IDC_TITLE_SIGNAL_STATUS), c.status);
    EXPECT_EQ(Text(DevicePage(), IDC_VIDEO_INPUT_GROUP), c.device_group);
    EXPECT_EQ(Text(DevicePage(), IDC_CROP_X_LABEL), c.crop_label);
    // The receiver page is relabelled too, although it is hidden.
    EXPECT_EQ(Text(ReceiverPage(), IDC_OTHER_GROUP), c.receiver_group);
  }
}

TEST_F(MainPageTest, ThePageOpensInTheLanguageTheCardRemembers) {
  // The language is stored on the card before the page opens, so the page has to read it while
  // building.
  SetWord(19, 2);
  OpenPage();
  EXPECT_EQ(SendDlgItemMessageW(main(), IDC_LANGUAGE, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Text(main(), IDC_TAB_ENCODER), u"編碼器屬性");
  // OpenPage's 200 ms also covers the sub-pages' own first tick, in which they relabel.
  EXPECT_EQ(Text(DevicePage(), IDC_MIRROR_GROUP), u"鏡像 :") << "the sub-pages relabel on their first tick";
}

TEST_F(MainPageTest, TooltipsNameThePropertiesBehindTheControls) {
  OpenPage();
  // Right after OpenPage the main dialog's tooltips are still empty; Pump(1000) brings them.
  EXPECT_EQ(Find(main(), IDC_VALUE_CARD_INFO)->tooltip, u"") << "the main tooltips come after a second";
  Pump(1000);
  struct Case {
    HWND page;
    int id;
    const char16_t* tip;
  } cases[] = {
      {main(), IDC_VALUE_CARD_INFO, u"(0 : SERIAL NO )( 2 : BUS NO )( 14 : MASTER NO )"},
      {main(), IDC_VALUE_SIGNAL_DEBUG_INFO, u"271 : 0 (GOOD) , 1 (OTHRE ERROR BITS)"},
      {main(), IDC_SAVE_SETTINGS, u"Save the settings to the INI file."},
      {DevicePage(), IDC_VIDEO_INPUT_1, u"201 : 0"},
      {DevicePage(), IDC_SCALE_FILL, u"275 : 2"},
      {DevicePage(), IDC_VOLUME_SLIDER, u"251 : (0 ~ 255)"},
      {DevicePage(), IDC_MIRROR_VERTICAL, u"244 : 1"},
      {ReceiverPage(), IDC_AUTO_PHASE, u"219 : 0x80000000"},
      {ReceiverPage(), IDC_HOT_PLUG_OFF, u"277 : 0"},
  };
  // For the receiver rows the pair in the tip matches what the other tests see written: hot-plug
  // off writes 0 to 277, automatic phase sets the 0x80000000 bit of 219.
  for (const Case& c : cases) EXPECT_EQ(Find(c.page, c.id)->tooltip, c.tip) << c.id;
}

// The window's association holds its own references: a page disconnected while its dialog lives
// still reaches a live interface, and everything is given back when the dialog goes.
TEST_F(MainPageTest, TheDialogKeepsItsInterfaceAliveUntilItIsDestroyed) {
  OpenPage();
  // The count while the page and its dialog both hold references.
  ULONG connected = proxy_->references();
  // Detaching the page releases exactly one reference.
  ASSERT_EQ(harness_.frame().page()->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(proxy_->references(), connected - 1) << "the page's own reference is released";
  EXPECT_GT(proxy_->references(), 1u) << "the dialog's reference remains";
  // A second passes; the information box still updates through the dialog's own reference.
  Pump(1000);
  EXPECT_EQ(Text(main(), IDC_VALUE_DRIVER_VERSION), u": 1.1.0.186.0 2019.07.24");
  // Deactivate destroys the dialog, which gives back its reference and leaves the single one the
  // ProxyFilter starts with.
  harness_.frame().page()->Deactivate();
  EXPECT_EQ(proxy_->references(), 1u);
  IUnknown* object = proxy_.get();
  // Reattaching leaves the page connected again for the fixture's TearDown, which closes the page
  // and expects the count back at 1.
  ASSERT_EQ(harness_.frame().page()->SetObjects(1, &object), S_OK);
}

TEST_F(MainPageTest, TimersStopWithTheDialog) {
  OpenPage();
  Pump(1000);
  // The debug output is cleared only after closing, so any line from then on comes from a timer
  // that outlived the dialog.
  harness_.Close();
  win32host::ClearDebugOutput();
  // Three seconds span several once-a-second refreshes.
  Pump(3000);
  EXPECT_TRUE(win32host::DebugOutput().empty());
}

}  // namespace
}  // namespace cfgpage_test
