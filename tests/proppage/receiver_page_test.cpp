// The receiver page through the layer on the running machine: automatic phase and its slider, the
// source switch, the timing table's select-then-read, the time-code line, and EDID update and read
// through files of the host's data folder.
#include <fstream>

#include "tests/proppage/page_fixture.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

// Opens the page and switches to the receiver sub-page before each test; page_ is that sub-page,
// found by its automatic-phase control.
class ReceiverPageTest : public MachinePageTest {
 protected:
  void SetUp() override {
    MachinePageTest::SetUp();
    // If the machine fixture failed fatally, the page is not opened at all.
    if (HasFatalFailure()) return;
    OpenPage();
    page_ = ReceiverPage();
    ASSERT_NE(page_, nullptr);
    // The receiver tab is greyed on this board; its command still switches the page.
    SendMessageW(main(), WM_COMMAND, MAKEWPARAM(IDC_TAB_RECEIVER, BN_CLICKED), 0);
    ASSERT_TRUE(IsWindowVisible(page_));
  }
  // Some controls start hidden or disabled, and a click on them would not be delivered, as with
  // the greyed tab, so tests show and enable them first.
  void Reveal(int id) {
    ShowWindow(GetDlgItem(page_, id), SW_SHOW);
    EnableWindow(GetDlgItem(page_, id), TRUE);
  }
  // Collects the debug lines that start with the prefix, in output order; the EDID tests count and
  // index the per-byte lines with it.
  std::vector<std::u16string> Lines(const std::u16string& prefix) {
    std::vector<std::u16string> lines;
    for (const auto& line : win32host::DebugOutput()) {
      if (line.starts_with(prefix)) lines.push_back(line);
    }
    return lines;
  }
  HWND page_ = nullptr;
};

TEST_F(ReceiverPageTest, AutomaticPhaseAndItsSlider) {
  auto slider = Find(page_, IDC_PHASE_SLIDER);
  EXPECT_TRUE(slider->enabled);
  // The phase slider runs from 0 to 63.
  EXPECT_EQ(slider->range_max, 63);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_AUTO_PHASE)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(219) & 0x80000000u, 0x80000000u);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_PHASE_SLIDER)));
  // A second click clears the top bit of 219 and enables the slider again.
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_AUTO_PHASE)), InputResult::kDelivered);
  EXPECT_EQ(GetWord(219) & 0x80000000u, 0u);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_PHASE_SLIDER)));

  struct Case {
    DWORD start;
    int code;
    int position;
    DWORD expected;
    const char16_t* label;
  } cases[] = {
      {62, TB_PAGEDOWN, 0, 63, u" 63"}, {59, TB_PAGEDOWN, 0, 63, u" 63"}, {3, TB_PAGEUP, 0, 0, u"  0"},
      {40, TB_PAGEUP, 0, 36, u" 36"},   {40, TB_THUMBTRACK, 7, 7, u"  7"},
  };
  for (const Case& c : cases) {
    // Each case sets its starting value through the property, not through the slider.
    SetWord(219, c.start);
    ASSERT_EQ(win32host::Scroll(GetDlgItem(page_, IDC_PHASE_SLIDER), c.code, c.position), InputResult::kDelivered);
    // A page step is 4, clamped to 0..63: 40 up gives 36, 59 down gives 63, 62 down stops at 63
    // and 3 up at 0; the thumb-track case takes the position, 7, as it is.
    EXPECT_EQ(GetWord(219), c.expected) << c.start;
    // The label right-aligns the value in three characters: " 63", "  7".
    EXPECT_EQ(Text(page_, IDC_PHASE_LABEL), c.label);
  }
}

TEST_F(ReceiverPageTest, SwitchesWriteTheirProperties) {
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_MEDICAL)), InputResult::kDelivered);
  // The medical checkbox writes 1 to property 276.
  EXPECT_EQ(GetWord(276), 1u);
  struct Case {
    int id;
    ULONG property;
    DWORD value;
  } cases[] = {
      {IDC_HOT_PLUG_OFF, 277, 0}, {IDC_HOT_PLUG_ON, 277, 1}, {IDC_SYNC_DELAY_GPIO_LOW, 389, 2},
      {IDC_SYNC_DELAY_FIELD, 389, 1}, {IDC_EQ_20M, 240, 2}, {IDC_BANDWIDTH_175, 248, 5},
  };
  for (const Case& c : cases) {
    // The radio buttons start hidden or disabled; two buttons of one group share a property and
    // write different values, as 389 gets 2 and then 1.
    Reveal(c.id);
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, c.id)), InputResult::kDelivered) << c.id;
    EXPECT_EQ(GetWord(c.property), c.value) << c.id;
  }
}

TEST_F(ReceiverPageTest, TheTimingTableSelectsThenReadsAndUpdates) {
  // The whole timing group is hidden once the page has initialised, so each control used below is
  // revealed first.
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_, IDC_TIMING_GROUP))) << "hidden after initialisation";
  for (int id : {IDC_TIMING_VGA, IDC_TIMING_NUMBER, IDC_TIMING_ACTIVE_H, IDC_TIMING_REFRESH_RATE, IDC_TIMING_UPDATE,
                 IDC_TIMING_POLARITY_H})
    Reveal(id);
  // Choosing VGA and then row 3 selects the entry that the update below writes.
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_TIMING_VGA)), InputResult::kDelivered);
  ASSERT_EQ(win32host::SelectItem(GetDlgItem(page_, IDC_TIMING_NUMBER), 3), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_TIMING_ACTIVE_H), u"1280"), InputResult::kDelivered);
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_TIMING_REFRESH_RATE), u"60"), InputResult::kDelivered);
  ASSERT_EQ(win32host::SelectItem(GetDlgItem(page_, IDC_TIMING_POLARITY_H), 1), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_TIMING_UPDATE)), InputResult::kDelivered);

  // The driver's entry (1, 3) now holds what was typed.
  custom_property::TimingEntry entry = {static_cast<std::int16_t>(0x8001), static_cast<std::int16_t>(0x8003)};
  // The SET names the entry and the GET fills the same struct with that entry's fields: the
  // select-then-read that the page itself uses.
  ASSERT_EQ(Request(372, KSPROPERTY_TYPE_SET, &entry, sizeof entry), S_OK);
  ASSERT_EQ(Request(372, KSPROPERTY_TYPE_GET, &entry, sizeof entry), S_OK);
  EXPECT_EQ(entry.ActiveX, 1280);
  EXPECT_EQ(entry.PolarityX, 1);
  EXPECT_EQ(entry.RefreshRate, 60);

  // Another entry and back: the page selects, reads and shows.
  ASSERT_EQ(win32host::SelectItem(GetDlgItem(page_, IDC_TIMING_NUMBER), 4), InputResult::kDelivered);
  // Row 4 was never written, so its active width shows 0; going back to row 3 shows the typed 1280
  // and polarity index 1 again.
  EXPECT_EQ(Text(page_, IDC_TIMING_ACTIVE_H), u"0");
  ASSERT_EQ(win32host::SelectItem(GetDlgItem(page_, IDC_TIMING_NUMBER), 3), InputResult::kDelivered);
  EXPECT_EQ(Text(page_, IDC_TIMING_ACTIVE_H), u"1280");
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_TIMING_POLARITY_H, CB_GETCURSEL, 0, 0), 1);
}

TEST_F(ReceiverPageTest, TheTimeCodeLineAcceptsLinesOneToTwentyTwo) {
  Reveal(IDC_TIMECODE_LINE);
  Reveal(IDC_TIMECODE_LINE_SET);
  DWORD before = GetWord(384);
  struct Case {
    const char16_t* line;
    DWORD expected;
  } cases[] = {{u"0", before}, {u"1", 1}, {u"23", 1}, {u"22", 22}};
  for (const Case& c : cases) {
    ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_TIMECODE_LINE), c.line), InputResult::kDelivered);
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_TIMECODE_LINE_SET)), InputResult::kDelivered);
    EXPECT_EQ(GetWord(384), c.expected) << Narrow(c.line);
  }
  Reveal(IDC_TIMECODE_GET);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_TIMECODE_GET)), InputResult::kDelivered);
  // The only effect of the get button checked here is its log line, which prints the pointer in
  // all sixteen hex digits.
  EXPECT_TRUE(Logged(u"[QV] IDC_BUTTON_TIMECODE_GET click m_pHardwareReceiverKsPropertySet : 0000000000000000\n"))
      << "the whole pointer";
}

TEST_F(ReceiverPageTest, EdidUpdateWritesAllBytesPaddedAndComparesThem) {
  std::vector<win32host::FileDialogRequest> requests;
  std::u16string chosen;
  // The file dialog hook records each request and answers with whatever path is in chosen at that
  // moment.
  win32host::SetFileDialogHook([&](const win32host::FileDialogRequest& request) -> std::optional<std::u16string> {
    requests.push_back(request);
    return chosen;
  });
  std::vector<win32host::MessageBoxRecord> boxes;
  // Every message box must belong to the main dialog; the hook records it and answers IDOK.
  win32host::SetMessageBoxHook([&](HWND owner, const std::u16string& text, const std::u16string& caption, UINT type) {
    EXPECT_EQ(owner, main());
    boxes.push_back({text, caption, type});
    return IDOK;
  });
  for (int id : {IDC_UPDATE_EDID_GROUP, IDC_EDID_UPDATE_HDMI_BROWSE, IDC_EDID_UPDATE_HDMI}) Reveal(id);

  struct Case {
    const char* file;
    std::vector<std::uint8_t> bytes;
    const char16_t* caption;
  } cases[] = {
      {"HALF.BIN", std::vector<std::uint8_t>(128, 0x5A), u"FAIL"},  // this board reads every byte back as 0
      {"ZERO.BIN", std::vector<std::uint8_t>(100, 0x00), u"SUCCESS"},
  };
  for (const Case& c : cases) {
    // The fixture maps drives C and D to data_, so a file written here is the one that "C:\" plus
    // its name opens.
    std::ofstream(data_ / c.file, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                          static_cast<std::streamsize>(c.bytes.size()));
    chosen = u"C:\\" + std::u16string(c.file, c.file + std::strlen(c.file));
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_EDID_UPDATE_HDMI_BROWSE)), InputResult::kDelivered);
    EXPECT_EQ(Text(page_, IDC_EDID_UPDATE_HDMI_PATH), chosen);
    // Clearing first makes the counts below cover this one update only.
    win32host::ClearDebugOutput();
    ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_EDID_UPDATE_HDMI)), InputResult::kDelivered);
    auto writes = Lines(u"[QV] WRITE EDID.");
    // 256 writes come both from 128 bytes and from 100 bytes, so the file is padded with zero
    // bytes to 256; each line is "EDID.<offset>.<byte>" in hex, and writes[128] is offset 0x80.
    ASSERT_EQ(writes.size(), 256u) << c.file;
    EXPECT_EQ(writes[0], c.bytes[0] == 0 ? u"[QV] WRITE EDID.00.00\n" : u"[QV] WRITE EDID.00.5A\n");
    EXPECT_EQ(writes[128], u"[QV] WRITE EDID.80.00\n") << "padded with zero bytes";
    // Every written byte is read back for the comparison; with zero padding the 100-byte file
    // matches what the board reads back and succeeds.
    EXPECT_EQ(Lines(u"[QV] READ EDID.").size(), 256u);
    EXPECT_TRUE(Logged(u"[QV]  KSPROPERTY_CUSTOM_SET_DEBUG_EDID_ACCESS_ENABLE 965 => 0\n"));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, c.caption);
    // The update button is enabled again once the update ends.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_EDID_UPDATE_HDMI)));
  }
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].title, u"Open EDID File");
  EXPECT_EQ(requests[0].initial_dir, u"D:\\");
  // The first dialog opens at D:\; the second starts in C:\, the folder of the path chosen the
  // first time.
  EXPECT_EQ(requests[1].initial_dir, u"C:\\") << "the row remembers its last folder";
  // The first box belongs to HALF.BIN, the failing case, and carries the exclamation icon.
  EXPECT_EQ(boxes[0].text, u"Updated EDID failed !");
  EXPECT_EQ(boxes[0].type & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
  EXPECT_EQ(boxes[1].text, u"Updated EDID successfully !");

  // A path out of the data folder opens nothing, so nothing is sent.
  chosen = u"C:\\..\\..\\..\\etc\\passwd";
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_EDID_UPDATE_HDMI_BROWSE)), InputResult::kDelivered);
  win32host::ClearDebugOutput();
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_EDID_UPDATE_HDMI)), InputResult::kDelivered);
  // No debug line and no new message box: nothing was opened, and no EDID write or read was sent.
  EXPECT_TRUE(win32host::DebugOutput().empty());
  EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(ReceiverPageTest, EdidReadWritesTheImageIntoTheRowsFile) {
  for (int id : {IDC_READ_EDID_GROUP, IDC_EDID_READ_DVI_PATH, IDC_EDID_READ_DVI}) Reveal(id);
  // The read row starts with a default path on C:, which lands in data_.
  EXPECT_EQ(Text(page_, IDC_EDID_READ_DVI_PATH), u"C:\\DVI_EDID_R.BIN");
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_EDID_READ_DVI)), InputResult::kDelivered);
  ASSERT_TRUE(std::filesystem::exists(data_ / "DVI_EDID_R.BIN"));
  // The read image fills the file with 256 bytes.
  EXPECT_EQ(std::filesystem::file_size(data_ / "DVI_EDID_R.BIN"), 256u);
  EXPECT_TRUE(Logged(u"[QV]  KSPROPERTY_CUSTOM_SET_DEBUG_DVI_EDID_ACCESS_ENABLE 975 => 0\n"));
  // The read button is enabled again after the read.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_EDID_READ_DVI)));
}

}  // namespace
}  // namespace cfgpage_test
