// Board models of the family: the UI mode, the encoder tab, the extended counters, firmware and
// extended inputs follow the product code; and the rows' texts for values this board cannot
// produce, on a scripted filter.
#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

// A four-input card whose sub-vendor high byte names another model of the family.
class BoardVariantTest : public MachinePageTest, public ::testing::WithParamInterface<int> {};

// One row per board model. sub_vendor_high goes onto card 0 and ui_mode into the word set by
// SetWord(18, ...). The other fields give the expected page layout, encoder tab and extended-input
// state.
struct Variant {
  const char* name;
  std::uint8_t sub_vendor_high;
  DWORD ui_mode;
  enum { kHidden, kSimple, kFull } page;
  bool encoder_tab;
  bool extended_input;
};

// The first two rows differ only in the board byte. With mode 0, 0x0D hides the page while 0x17
// ignores the mode and shows the full page.
const Variant kVariants[] = {
    {"default board, mode 0 does not apply", 0x17, 0, Variant::kFull, true, false},
    {"UI-mode board, mode 0", 0x0D, 0, Variant::kHidden, false, false},
    {"UI-mode board, mode 1", 0x0D, 1, Variant::kSimple, false, false},
    {"UI-mode board, mode 2, no encoder", 0x0D, 2, Variant::kFull, false, false},
    {"UI-mode board, mode 7", 0x1A, 7, Variant::kFull, true, false},
    {"board without encoder", 0x02, 2, Variant::kFull, false, false},
    {"board in both encoder sets", 0x03, 2, Variant::kFull, true, false},
    {"extended-input board", 0x04, 0, Variant::kFull, false, true},
};

class BoardVariantPageTest : public BoardVariantTest {
 protected:
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    // Only card 0's sub-vendor high byte varies between instances; all other options keep their
    // defaults.
    options.cards[0].sub_vendor_high = kVariants[GetParam()].sub_vendor_high;
    return options;
  }
};

TEST_P(BoardVariantPageTest, ThePageFollowsTheBoardModel) {
  const Variant& v = kVariants[GetParam()];
  // The mode is written before OpenPage, so the page already sees it when it opens.
  SetWord(18, v.ui_mode);
  OpenPage();
  EXPECT_EQ(IsWindowVisible(main()) != FALSE, v.page != Variant::kHidden);
  EXPECT_EQ(SimplePage() != nullptr, v.page == Variant::kSimple);
  EXPECT_EQ(DevicePage() != nullptr, v.page == Variant::kFull);
  if (v.page == Variant::kSimple) {
    EXPECT_TRUE(Logged(u"[QV]  SIMPLE PAGE \n"));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main(), IDC_TAB_DEVICE)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main(), IDC_LANGUAGE)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main(), IDC_INFO_GROUP)));
    EXPECT_TRUE(IsWindowVisible(SimplePage()));
    EXPECT_EQ(Find(SimplePage(), IDC_SIMPLE_COLOR_SHRINK)->tooltip, u"231 : 1");
    // Pump(1000) lets the page's timed updates run before the version row is read.
    Pump(1000);
    EXPECT_EQ(Text(SimplePage(), IDC_SIMPLE_VALUE_DRIVER_VERSION), u": 1.1.0.186.0, 2019.07.24");
  }
  if (v.page == Variant::kHidden) {
    EXPECT_TRUE(Logged(u"[QV]  HIDE THE PAGE \n"));
  }
  // The hidden and simple layouts end here, because the remaining checks need the device page.
  if (v.page != Variant::kFull) return;
  EXPECT_EQ(IsWindowVisible(GetDlgItem(main(), IDC_TAB_ENCODER)) != FALSE, v.encoder_tab) << v.name;
  auto extend = Find(DevicePage(), IDC_VIDEO_EXTEND_1);
  EXPECT_TRUE(extend->visible);
  // The extended input control is visible on every full page but enabled only on the
  // extended-input board 0x04.
  EXPECT_EQ(extend->enabled, v.extended_input) << v.name;
  Pump(1000);
  std::u16string streams = Text(main(), IDC_VALUE_STREAM_INFO);
  // Only 0x03 and 0x1A show the four extra counters in the stream row. Only 0x1A adds a firmware
  // field to the version row, and the other form has no comma before the date.
  bool extended_counters = v.sub_vendor_high == 0x03 || v.sub_vendor_high == 0x1A;
  EXPECT_EQ(streams, extended_counters ? u": PV00000000, 00000000, 00000000, 00000000, PA00000000, EV00000000"
                                       : u": PV00000000, PA00000000, EV00000000");
  bool firmware = v.sub_vendor_high == 0x1A;
  EXPECT_EQ(Text(main(), IDC_VALUE_DRIVER_VERSION),
            firmware ? u": 1.1.0.186.0, FIRMWARE : 0.0.0.0, 2019.07.24" : u": 1.1.0.186.0 2019.07.24");
}

// One instance per table row, named variant0 to variant7 by index, because the descriptive names
// contain spaces and commas that gtest names may not hold.
INSTANTIATE_TEST_SUITE_P(Boards, BoardVariantPageTest, ::testing::Range(0, static_cast<int>(std::size(kVariants))),
                         [](const ::testing::TestParamInfo<int>& info) { return "variant" + std::to_string(info.param); });

// Rows for values this board never reports (HDCP, 1000/1001 rates, colorimetry), and the presets
// an unreachable card leaves.
class InformationRowTest : public ScriptedPageTest {};

// Each case replaces the scripted filter's property map. The page opens only once, so later cases
// rely on the one-second refresh to show the new values.
TEST_F(InformationRowTest, SignalAndColourRowsFollowTheirProperties) {
  struct Case {
    std::map<ULONG, DWORD> values;
    const char16_t* status;
    const char16_t* colorimetry;
    const char16_t* range;
  } cases[] = {
      {{{210, 0x0780021C}, {223, 1}, {208, 60}, {274, 60}, {241, 1}, {253, 48000}, {202, 0}, {230, 1}},
       u": 1920 X 1080I @ 59.94FPS (59.94FPS), 2CH X 16BITS @ 48000HZ (NORMAL)", u": UNKNOWN", u": UNKNOWN"},
      {{{210, 0x050002D0}, {208, 60}, {274, 60}, {253, 44100}, {202, 1}, {230, 1}, {370, 2}, {371, 2}},
       u": 1280 X 720P @ 60.00FPS (60.00FPS), 2CH X 16BITS @ 44100HZ (HDCP)", u": BT709", u": FULL ( 0 ~ 255 )"},
      {{{210, 0x050002D0}, {208, 60}, {230, 0}, {370, 7}, {371, 1}}, u": SIGNAL LOSS", u": ", u": LIMITED ( 16 ~ 235 )"},
      {{{210, 0}, {208, 30}, {230, 1}, {370, 3}}, u": SIGNAL LOCK", u": BT2020", u": UNKNOWN"},
      {{}, u": SIGNAL LOSS", u": UNKNOWN", u": UNKNOWN"},
  };
  for (const Case& c : cases) {
    // An id missing from the map has no value to return. The last case, an empty map, shows each
    // signal row falling back.
    filter_.values = c.values;
    if (main() == nullptr) OpenPage();
    Pump(1000);
    EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_STATUS), c.status);
    EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_COLORIMETRY), c.colorimetry);
    EXPECT_EQ(Text(main(), IDC_VALUE_SIGNAL_COLORRANGE), c.range);
  }
  // After the final empty case the card row still holds its preset zeros, because no card property
  // was ever readable.
  EXPECT_EQ(Text(main(), IDC_VALUE_CARD_INFO), u": SN00000000, BN00000000, MN00000000") << "failed gets show presets";
  // The empty map also leaves the UI mode unreadable, and the volume slider's presence shows that
  // the full layout was built.
  EXPECT_NE(SubPage(main(), IDC_VOLUME_SLIDER), nullptr) << "an unreadable UI mode keeps its preset 2: the full page";
}

}  // namespace
}  // namespace cfgpage_test
