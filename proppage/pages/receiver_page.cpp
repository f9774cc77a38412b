// The receiver page: automatic phase, the phone/tablet/medical source switch, hot plug, sync
// delay, the customised timing table, the analog picture offset, and EDID update and read.
#include <commctrl.h>
#include <commdlg.h>

#include "proppage/client/debug_output.h"
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/edid_transfer.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_file.h"

namespace {

// Timer IDs only need to be unique per window. The status timer polls the signal, the relabel
// timer fires once, and the settings timer runs every second.
#define RECEIVER_TIMER_STATUS 0
#define RECEIVER_TIMER_RELABEL 1
#define RECEIVER_TIMER_SETTINGS 2

// Gives the element count of a true array. On a pointer it would give a wrong count, so it is used
// only on this file's own tables.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
// Bit 31 of the auto-phase property turns automatic phase on, and the low bits hold the manual
// phase. For 0x80000021 the box is checked and the slider shows 33 (0x21 & PHASE_MASK).
#define AUTO_PHASE_FLAG 0x80000000u
#define PHASE_MASK 0x3FFFFFFFu

// Each row ties a control to the numbers that RelabelPage uses to pick its caption for the current
// language.
const CaptionEntry kReceiverCaptions[] = {
    {IDC_OTHER_GROUP, 326, 145, 626},         {IDC_AUTO_PHASE, 327, 146, 627},
    {IDC_MEDICAL, 328, 156, 628},             {IDC_HOT_PLUG_GROUP, 329, 157, 629},
    {IDC_HOT_PLUG_ON, 330, 158, 630},         {IDC_HOT_PLUG_OFF, 331, 159, 631},
    {IDC_SYNC_DELAY_GROUP, 332, 160, 632},    {IDC_SYNC_DELAY_GPIO_HIGH, 333, 161, 633},
    {IDC_SYNC_DELAY_FIELD, 334, 162, 634},    {IDC_SYNC_DELAY_GPIO_LOW, 335, 163, 635},
    {IDC_UPDATE_EDID_GROUP, 336, 164, 636},   {IDC_READ_EDID_GROUP, 337, 165, 637},
    {IDC_TIMING_GROUP, 338, 166, 638},        {IDC_EQ_GROUP, 339, 167, 639},
    {IDC_BANDWIDTH_GROUP, 340, 168, 640},     {IDC_COLOR_RANGE_GROUP, 341, 169, 641},
    {IDC_TIMECODE_LINE_GROUP, 342, 170, 642}, {IDC_TIMECODE_READER_GROUP, 343, 171, 643},
    {IDC_OFFSET_LABEL, 344, 172, 644},
};

// One row per clickable control. On a click, OnReceiverCommand writes dwValue to nPropertyId, and
// AddReceiverPageTooltips shows pszTooltip over the control.
struct ControlAction {
  int nControlId;
  ULONG nPropertyId;
  DWORD dwValue;
  LPCWSTR pszTooltip;
};

// Radio buttons (and the one check box) that write a value of their own.
const ControlAction kReceiverActions[] = {
    {IDC_EQ_2M, PROP_INPUT_EQ, 0, u"240 : 0"},
    {IDC_EQ_2M + 1, PROP_INPUT_EQ, 1, u"240 : 1"},
    {IDC_EQ_2M + 2, PROP_INPUT_EQ, 2, u"240 : 2"},
    {IDC_BANDWIDTH_50, PROP_INPUT_BANDWIDTH, 0, u"248 : 0"},
    {IDC_BANDWIDTH_50 + 1, PROP_INPUT_BANDWIDTH, 1, u"248 : 1"},
    {IDC_BANDWIDTH_50 + 2, PROP_INPUT_BANDWIDTH, 2, u"248 : 2"},
    {IDC_BANDWIDTH_50 + 3, PROP_INPUT_BANDWIDTH, 3, u"248 : 3"},
    {IDC_BANDWIDTH_50 + 4, PROP_INPUT_BANDWIDTH, 4, u"248 : 4"},
    {IDC_BANDWIDTH_50 + 5, PROP_INPUT_BANDWIDTH, 5, u"248 : 5"},
    {IDC_HOT_PLUG_ON, PROP_HOT_PLUG, 1, u"277 : 1"},
    {IDC_HOT_PLUG_OFF, PROP_HOT_PLUG, 0, u"277 : 0"},
    {IDC_SYNC_DELAY_GPIO_HIGH, PROP_SYNC_DELAY, 0, u"389 : 0"},
    {IDC_SYNC_DELAY_FIELD, PROP_SYNC_DELAY, 1, u"389 : 1"},
    {IDC_SYNC_DELAY_GPIO_LOW, PROP_SYNC_DELAY, 2, u"389 : 2"},
};

// Tooltips for controls whose clicks need more than a fixed write, so they stay out of
// kReceiverActions and its write loop.
const struct {
  int nControlId;
  LPCWSTR pszText;
} kOtherTooltips[] = {
    {IDC_OFFSET_CENTRE, u"221 : 222 (-127 ~ +128)"}, {IDC_COLOR_BYPASS, u"231 : 0"},
    {IDC_COLOR_SHRINK, u"231 : 1"},                  {IDC_COLOR_EXPAND, u"231 : 2"},
    {IDC_AUTO_PHASE, u"219 : 0x80000000"},           {IDC_PHASE_SLIDER, u"219 : (0 ~ 63)"},
    {IDC_MEDICAL, u"276 : 1"},                       {IDC_TIMECODE_LINE, u"384"},
    {IDC_TIMING_UPDATE, u"372"},
};

// DecodeColorRange's result indexes this array, so the order bypass, shrink, expand must match the
// values it returns.
const int kColorRangeRadios[] = {IDC_COLOR_BYPASS, IDC_COLOR_SHRINK, IDC_COLOR_EXPAND};
const int kOffsetControls[] = {IDC_OFFSET_LABEL, IDC_OFFSET_VALUE, IDC_OFFSET_UP,    IDC_OFFSET_DOWN,
                               IDC_OFFSET_LEFT,  IDC_OFFSET_RIGHT, IDC_OFFSET_CENTRE};
// Disabled together while the auto-phase box is checked.
const int kPhaseControls[] = {IDC_PHASE_SLIDER, IDC_PHASE_LABEL};
// Every control of the customised timing group. FillTimingTable hides them all once the first
// entry is loaded.
const int kTimingControls[] = {
    IDC_TIMING_GROUP,        IDC_TIMING_HDMI,          IDC_TIMING_VGA,           IDC_TIMING_NUMBER,
    IDC_TIMING_ACTIVE_H,     IDC_TIMING_ACTIVE_V,      IDC_TIMING_FRONT_PORCH_H, IDC_TIMING_FRONT_PORCH_V,
    IDC_TIMING_SYNC_WIDTH_H, IDC_TIMING_SYNC_WIDTH_V,  IDC_TIMING_TOTAL_H,       IDC_TIMING_TOTAL_V,
    IDC_TIMING_POLARITY_H,   IDC_TIMING_POLARITY_V,    IDC_TIMING_REFRESH_RATE,  IDC_TIMING_UPDATE,
    IDC_TIMING_LABEL_FIRST,  IDC_TIMING_LABEL_FIRST + 1, IDC_TIMING_LABEL_FIRST + 2, IDC_TIMING_LABEL_FIRST + 3,
    IDC_TIMING_LABEL_FIRST + 4, IDC_TIMING_LABEL_FIRST + 5, IDC_TIMING_LABEL_FIRST + 6, 19192, 19193,
};
// The timing entry's numeric fields after the kind and number, with their edits.
const int kTimingEdits[] = {IDC_TIMING_ACTIVE_H,      IDC_TIMING_ACTIVE_V,     IDC_TIMING_FRONT_PORCH_H,
                            IDC_TIMING_FRONT_PORCH_V, IDC_TIMING_SYNC_WIDTH_H, IDC_TIMING_SYNC_WIDTH_V,
                            IDC_TIMING_TOTAL_H,       IDC_TIMING_TOTAL_V};

// EDID rows: three update rows and three read rows, each with its path and its last folder.
struct EdidFileRow {
  // bRead picks the direction. TRUE rows save the EDID to a file chosen in a Save dialog, and
  // FALSE rows send an existing file chosen in an Open dialog.
  EdidRow nRow;
  BOOL bRead;
  int nPathEdit;
  int nBrowseButton;
  int nActionButton;
  // Copied into the row's choice at each page init. Update rows start with an empty path.
  LPCWSTR pszInitialPath;
};
// The row's position is also its index into g_EdidFileChoices, so both arrays share length and
// order.
const EdidFileRow kEdidFileRows[] = {
    {EDID_ROW_HDMI, FALSE, IDC_EDID_UPDATE_HDMI_PATH, IDC_EDID_UPDATE_HDMI_BROWSE, IDC_EDID_UPDATE_HDMI, u""},
    {EDID_ROW_DVI, FALSE, IDC_EDID_UPDATE_DVI_PATH, IDC_EDID_UPDATE_DVI_BROWSE, IDC_EDID_UPDATE_DVI, u""},
    {EDID_ROW_VGA, FALSE, IDC_EDID_UPDATE_VGA_PATH, IDC_EDID_UPDATE_VGA_BROWSE, IDC_EDID_UPDATE_VGA, u""},
    {EDID_ROW_HDMI, TRUE, IDC_EDID_READ_HDMI_PATH, IDC_EDID_READ_HDMI_BROWSE, IDC_EDID_READ_HDMI, u"C:\\HDMI_EDID_R.BIN"},
    {EDID_ROW_DVI, TRUE, IDC_EDID_READ_DVI_PATH, IDC_EDID_READ_DVI_BROWSE, IDC_EDID_READ_DVI, u"C:\\DVI_EDID_R.BIN"},
    {EDID_ROW_VGA, TRUE, IDC_EDID_READ_VGA_PATH, IDC_EDID_READ_VGA_BROWSE, IDC_EDID_READ_VGA, u"C:\\VGA_EDID_R.BIN"},
};
// szPath is what the action button uses, and szFolder is where the row's next file dialog opens.
struct EdidFileChoice {
  WCHAR szPath[MAX_PATH];
  WCHAR szFolder[MAX_PATH];
};
// File-scope, so every receiver page window shares these paths. OnInitReceiverPage resets them
// each time a page is created.
EdidFileChoice g_EdidFileChoices[ARRAY_COUNT(kEdidFileRows)];

// Shows the phase as right-aligned three-digit text and moves the slider with a redraw (TRUE). It
// never writes the property.
void ShowPhase(HWND hwnd, DWORD dwPhase) {
  WCHAR szText[16];
  swprintf(szText, 16, u"%3d", dwPhase);
  SetDlgItemTextW(hwnd, IDC_PHASE_LABEL, szText);
  SendDlgItemMessageW(hwnd, IDC_PHASE_SLIDER, TBM_SETPOS, TRUE, dwPhase);
}

// The field order must match kTimingEdits one to one. Polarity list index 0 is NEG and 1 is POS,
// as FillTimingTable adds them, so any nonzero polarity shows POS.
void ShowTimingEntry(HWND hwnd, const custom_property::TimingEntry& entry) {
  const std::int16_t fields[] = {entry.ActiveX,     entry.ActiveY, entry.FrontPorchX, entry.FrontPorchY,
                                 entry.SyncWidthX,  entry.SyncWidthY, entry.TotalX,   entry.TotalY};
  for (size_t i = 0; i < ARRAY_COUNT(kTimingEdits); ++i) SetDlgItemInt(hwnd, kTimingEdits[i], fields[i], TRUE);
  SendDlgItemMessageW(hwnd, IDC_TIMING_POLARITY_H, CB_SETCURSEL, entry.PolarityX != 0 ? 1 : 0, 0);
  SendDlgItemMessageW(hwnd, IDC_TIMING_POLARITY_V, CB_SETCURSEL, entry.PolarityY != 0 ? 1 : 0, 0);
  SetDlgItemInt(hwnd, IDC_TIMING_REFRESH_RATE, entry.RefreshRate, TRUE);
}

// Select, then read: the selection request carries bit 15 in the kind and the number.
void LoadTimingEntry(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  custom_property::TimingEntry entry = {};
  int nKind = IsDlgButtonChecked(hwnd, IDC_TIMING_VGA) == BST_CHECKED ? 1 : 0;
  int nNumber = static_cast<int>(SendDlgItemMessageW(hwnd, IDC_TIMING_NUMBER, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL returns CB_ERR (-1) when nothing is selected, and that case requests entry 0.
  if (nNumber < 0) nNumber = 0;
  entry.Table = static_cast<std::int16_t>(nKind | custom_property::kTimingSelectOnly);
  entry.Entry = static_cast<std::int16_t>(nNumber | custom_property::kTimingSelectOnly);
  // The write carries only the selection. The read that follows fills the same buffer with the
  // selected entry's fields before they are shown.
  SetPropertyBuffer(p, PROP_TIMING_TABLE, &entry, sizeof(entry));
  GetPropertyBuffer(p, PROP_TIMING_TABLE, &entry, sizeof(entry));
  ShowTimingEntry(hwnd, entry);
}

// Unlike LoadTimingEntry, Table and Entry go without kTimingSelectOnly, so the buffer is a full
// entry rather than a selection request.
void UpdateTimingEntry(HWND hwnd) {
  custom_property::TimingEntry entry = {};
  entry.Table = IsDlgButtonChecked(hwnd, IDC_TIMING_VGA) == BST_CHECKED ? 1 : 0;
  entry.Entry = static_cast<std::int16_t>(SendDlgItemMessageW(hwnd, IDC_TIMING_NUMBER, CB_GETCURSEL, 0, 0));
  std::int16_t* fields[] = {&entry.ActiveX,    &entry.ActiveY,    &entry.FrontPorchX, &entry.FrontPorchY,
                            &entry.SyncWidthX, &entry.SyncWidthY, &entry.TotalX,      &entry.TotalY};
  // Each edit is read as a signed integer and stored in 16 bits, in the same order ShowTimingEntry
  // fills them.
  for (size_t i = 0; i < ARRAY_COUNT(kTimingEdits); ++i)
    *fields[i] = static_cast<std::int16_t>(GetDlgItemInt(hwnd, kTimingEdits[i], nullptr, TRUE));
  // The list index is the polarity value itself: 0 for NEG, 1 for POS.
  entry.PolarityX = static_cast<std::int16_t>(SendDlgItemMessageW(hwnd, IDC_TIMING_POLARITY_H, CB_GETCURSEL, 0, 0));
  entry.PolarityY = static_cast<std::int16_t>(SendDlgItemMessageW(hwnd, IDC_TIMING_POLARITY_V, CB_GETCURSEL, 0, 0));
  entry.RefreshRate = static_cast<std::int16_t>(GetDlgItemInt(hwnd, IDC_TIMING_REFRESH_RATE, nullptr, TRUE));
  SetPropertyBuffer(PageCustomProperty(hwnd), PROP_TIMING_TABLE, &entry, sizeof(entry));
}

void FillTimingTable(HWND hwnd) {
  // Lists the numbers 0 to kTimingTableEntries - 1. szNumber holds three digits plus the
  // terminator, so the table must stay under 1000 entries.
  for (int nEntry = 0; nEntry < custom_property::kTimingTableEntries; ++nEntry) {
    WCHAR szNumber[4];
    swprintf(szNumber, 4, u"%d", nEntry);
    SendDlgItemMessageW(hwnd, IDC_TIMING_NUMBER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szNumber));
  }
  SendDlgItemMessageW(hwnd, IDC_TIMING_NUMBER, CB_SETCURSEL, 0, 0);
  for (int nList : {IDC_TIMING_POLARITY_H, IDC_TIMING_POLARITY_V}) {
    SendDlgItemMessageW(hwnd, nList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"NEG (-)"));
    SendDlgItemMessageW(hwnd, nList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"POS (+)"));
    SendDlgItemMessageW(hwnd, nList, CB_SETCURSEL, 0, 0);
  }
  // Starts on the HDMI table with entry 0 selected, then loads that entry. After that, the whole
  // group is hidden.
  CheckRadioButton(hwnd, IDC_TIMING_HDMI, IDC_TIMING_VGA, IDC_TIMING_HDMI);
  LoadTimingEntry(hwnd);
  ShowControls(hwnd, kTimingControls, ARRAY_COUNT(kTimingControls), FALSE);
}

void OnInitReceiverPage(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  // The relabel timer delays captions and tooltips until the dialog exists. The settings timer
  // calls TakeReceiverPageSettings every second.
  SetTimer(hwnd, RECEIVER_TIMER_STATUS, 100, nullptr);
  SetTimer(hwnd, RECEIVER_TIMER_RELABEL, 100, nullptr);
  SetTimer(hwnd, RECEIVER_TIMER_SETTINGS, 1000, nullptr);

  DWORD dwMedical = GetPropertyValue(p, PROP_MEDICAL);
  DWORD dwEq = GetPropertyValue(p, PROP_INPUT_EQ);
  DWORD dwBandwidth = GetPropertyValue(p, PROP_INPUT_BANDWIDTH);
  DWORD dwPhase = GetPropertyValue(p, PROP_AUTO_PHASE);
  custom_property::TimingEntry entry = {};
  GetPropertyBuffer(p, PROP_TIMING_TABLE, &entry, sizeof(entry));

  // The box is checked only when the value is exactly 1.
  CheckDlgButton(hwnd, IDC_MEDICAL, dwMedical == 1 ? BST_CHECKED : BST_UNCHECKED);
  // Out-of-range EQ or bandwidth values leave their radios unchecked. IDC_EQ_2M + dwEq means the
  // radio IDs must be consecutive in value order, and the same holds for bandwidth.
  if (dwEq <= 2) CheckRadioButton(hwnd, IDC_EQ_2M, IDC_EQ_20M, IDC_EQ_2M + static_cast<int>(dwEq));
  if (dwBandwidth <= 5)
    CheckRadioButton(hwnd, IDC_BANDWIDTH_50, IDC_BANDWIDTH_175, IDC_BANDWIDTH_50 + static_cast<int>(dwBandwidth));

  FillTimingTable(hwnd);

  // Each page init resets all six EDID rows to their initial path and the fixed starting folder,
  // then shows the path.
  for (size_t i = 0; i < ARRAY_COUNT(kEdidFileRows); ++i) {
    wcscpy_s(g_EdidFileChoices[i].szPath, MAX_PATH, kEdidFileRows[i].pszInitialPath);
    wcscpy_s(g_EdidFileChoices[i].szFolder, MAX_PATH, u"D:\\");
    SetDlgItemTextW(hwnd, kEdidFileRows[i].nPathEdit, g_EdidFileChoices[i].szPath);
  }

  // With auto phase on, the slider is disabled but still shows the stored manual phase from the
  // low bits.
  if ((dwPhase & AUTO_PHASE_FLAG) != 0) {
    CheckDlgButton(hwnd, IDC_AUTO_PHASE, BST_CHECKED);
    EnableControls(hwnd, kPhaseControls, 2, FALSE);
  }
  // Arrow keys and page clicks both move by 4 over 0 to 63. OnPhaseScrolled applies its own page
  // step of 4.
  SendDlgItemMessageW(hwnd, IDC_PHASE_SLIDER, TBM_SETLINESIZE, 0, 4);
  SendDlgItemMessageW(hwnd, IDC_PHASE_SLIDER, TBM_SETPAGESIZE, 0, 4);
  SendDlgItemMessageW(hwnd, IDC_PHASE_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, 63));
  ShowPhase(hwnd, dwPhase & PHASE_MASK);
}

// Takes tooltips from both tables, so a control added to kReceiverActions gets its tooltip without
// further code.
void AddReceiverPageTooltips(HWND hwnd) {
  for (const ControlAction& action : kReceiverActions) AddControlTooltip(hwnd, action.nControlId, action.pszTooltip);
  for (const auto& tip : kOtherTooltips) AddControlTooltip(hwnd, tip.nControlId, tip.pszText);
}

// Formats both values with %d, so a stored 0xFFFFFFFF shows as -1.
void ShowOffset(HWND hwnd, DWORD dwOffsetX, DWORD dwOffsetY) {
  WCHAR szText[32];
  swprintf(szText, 32, u"(%d, %d)", dwOffsetX, dwOffsetY);
  SetDlgItemTextW(hwnd, IDC_OFFSET_VALUE, szText);
}

void OnStatusTick(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  DWORD dwAutoInput = GetPropertyValue(p, PROP_AUTO_INPUT);
  DWORD dwInput = GetPropertyValue(p, PROP_VIDEO_INPUT);
  DWORD dwLock = GetPropertyValue(p, PROP_SIGNAL_LOCK);
  DWORD dwColorRange = GetPropertyValue(p, PROP_COLOR_RANGE);
  // Runs every 100 ms. The offset text is refreshed and its controls enabled only while the signal
  // is locked and the input value is 2 or 3. Other states leave them as they were.
  if (dwLock != 0 && (dwInput == 2 || dwInput == 3)) {
    ShowOffset(hwnd, GetPropertyValue(p, PROP_OFFSET_X), GetPropertyValue(p, PROP_OFFSET_Y));
    EnableControls(hwnd, kOffsetControls, ARRAY_COUNT(kOffsetControls), TRUE);
  }
  // The colour radios are cleared and rechecked each tick, so they follow changes made elsewhere.
  // With automatic input they are disabled and none is checked.
  EnableControls(hwnd, kColorRangeRadios, 3, dwAutoInput == 0);
  for (int nRadio : kColorRangeRadios) CheckDlgButton(hwnd, nRadio, BST_UNCHECKED);
  if (dwAutoInput == 0) CheckDlgButton(hwnd, kColorRangeRadios[DecodeColorRange(dwInput, dwColorRange)], BST_CHECKED);
}

void OnOffsetClicked(HWND hwnd, int nButton) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  // Both offsets are read fresh at each click, so a step starts from the stored value, not from
  // the shown text.
  DWORD dwAnalogVideoOffsetX = GetPropertyValue(p, PROP_OFFSET_X);
  DWORD dwAnalogVideoOffsetY = GetPropertyValue(p, PROP_OFFSET_Y);
  DebugOutput(u"dwAnalogVideoOffsetX : %d, dwAnalogVideoOffsetY : %d", dwAnalogVideoOffsetX, dwAnalogVideoOffsetY);
  // Up and left add one, while down and right subtract one. Any other ID, here the centre button,
  // writes 0 to both.
  switch (nButton) {
    case IDC_OFFSET_UP:
      SetPropertyValue(p, PROP_OFFSET_Y, ++dwAnalogVideoOffsetY);
      break;
    case IDC_OFFSET_DOWN:
      SetPropertyValue(p, PROP_OFFSET_Y, --dwAnalogVideoOffsetY);
      break;
    case IDC_OFFSET_LEFT:
      SetPropertyValue(p, PROP_OFFSET_X, ++dwAnalogVideoOffsetX);
      break;
    case IDC_OFFSET_RIGHT:
      SetPropertyValue(p, PROP_OFFSET_X, --dwAnalogVideoOffsetX);
      break;
    default:
      dwAnalogVideoOffsetX = 0;
      dwAnalogVideoOffsetY = 0;
      SetPropertyValue(p, PROP_OFFSET_X, 0);
      SetPropertyValue(p, PROP_OFFSET_Y, 0);
      break;
  }
  DebugOutput(u"dwAnalogVideoOffsetX : %d, dwAnalogVideoOffsetY : %d", dwAnalogVideoOffsetX, dwAnalogVideoOffsetY);
  ShowOffset(hwnd, dwAnalogVideoOffsetX, dwAnalogVideoOffsetY);
  // Moves the keyboard focus to the page window itself.
  SetFocus(hwnd);
}

void OnAutoPhaseClicked(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  DWORD dwPhase = GetPropertyValue(p, PROP_AUTO_PHASE);
  // Only bit 31 changes. The manual phase in the low bits is kept, so unchecking brings back the
  // earlier slider value.
  if (IsDlgButtonChecked(hwnd, IDC_AUTO_PHASE) == BST_CHECKED) {
    EnableControls(hwnd, kPhaseControls, 2, FALSE);
    dwPhase |= AUTO_PHASE_FLAG;
  } else {
    EnableControls(hwnd, kPhaseControls, 2, TRUE);
    dwPhase &= PHASE_MASK;
  }
  SetPropertyValue(p, PROP_AUTO_PHASE, dwPhase);
}

void OnPhaseScrolled(HWND hwnd, int nCode) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  DWORD dwPhase;
  // Page steps start from the stored phase and clamp to 0..63: 2 goes to 0, 10 to 6, 58 to 62, and
  // 61 to 63. Thumb moves take the slider position. Any other code returns without writing.
  switch (nCode) {
    case TB_PAGEUP:
      dwPhase = GetPropertyValue(p, PROP_AUTO_PHASE) & PHASE_MASK;
      dwPhase = dwPhase < 4 ? 0 : dwPhase - 4;
      break;
    case TB_PAGEDOWN:
      dwPhase = GetPropertyValue(p, PROP_AUTO_PHASE) & PHASE_MASK;
      dwPhase = dwPhase >= 60 ? 63 : dwPhase + 4;
      break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
      dwPhase = static_cast<DWORD>(SendDlgItemMessageW(hwnd, IDC_PHASE_SLIDER, TBM_GETPOS, 0, 0));
      break;
    default:
      return;
  }
  // The written value never has the auto bit, since it is either masked or comes from the 0–63
  // slider.
  ShowPhase(hwnd, dwPhase);
  SetPropertyValue(p, PROP_AUTO_PHASE, dwPhase);
}

void OnBrowseEdidFile(HWND hwnd, size_t nRow) {
  const EdidFileRow& row = kEdidFileRows[nRow];
  EdidFileChoice& choice = g_EdidFileChoices[nRow];
  WCHAR szFile[MAX_PATH] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = hwnd;
  // The filter list ends in a double null, as the common dialog requires.
  ofn.lpstrFilter = u"Binary File (*.bin;)\0*.BIN;\0\0";
  ofn.lpstrFile = szFile;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = choice.szFolder;
  BOOL bChosen;
  // Read rows write a file, so they get a Save dialog with a default extension. Update rows need a
  // path and file that already exist.
  if (row.bRead) {
    ofn.lpstrTitle = u"Save EDID File";
    ofn.lpstrDefExt = u"BIN";
    bChosen = GetSaveFileNameW(&ofn);
  } else {
    ofn.lpstrTitle = u"Open EDID File";
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    bChosen = GetOpenFileNameW(&ofn);
  }
  // Cancel or failure keeps the row's previous path and folder.
  if (!bChosen) return;
  wcscpy_s(choice.szPath, MAX_PATH, szFile);
  // nFileOffset is where the file name starts. Cutting there keeps the folder with its trailing
  // backslash: D:\edid\a.bin at offset 8 becomes D:\edid\.
  wcscpy_s(choice.szFolder, MAX_PATH, szFile);
  if (ofn.nFileOffset < MAX_PATH) choice.szFolder[ofn.nFileOffset] = 0;
  SetDlgItemTextW(hwnd, row.nPathEdit, choice.szPath);
}

BOOL OnEdidCommand(HWND hwnd, int nId) {
  // Returns TRUE when nId is a browse or action button of any row, so the caller stops there. The
  // action uses the last chosen path, or the initial one.
  for (size_t i = 0; i < ARRAY_COUNT(kEdidFileRows); ++i) {
    const EdidFileRow& row = kEdidFileRows[i];
    if (nId == row.nBrowseButton) {
      OnBrowseEdidFile(hwnd, i);
      return TRUE;
    }
    if (nId == row.nActionButton) {
      if (row.bRead)
        ReadEdidToFile(hwnd, row.nRow, g_EdidFileChoices[i].szPath);
      else
        UpdateEdidFromFile(hwnd, row.nRow, g_EdidFileChoices[i].szPath);
      return TRUE;
    }
  }
  return FALSE;
}

void OnReceiverCommand(HWND hwnd, int nId, int nCode) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  // A selection change in the number list reloads that entry. Every other non-click notification
  // is ignored.
  if (nCode == CBN_SELCHANGE && nId == IDC_TIMING_NUMBER) {
    LoadTimingEntry(hwnd);
    return;
  }
  if (nCode != BN_CLICKED) return;
  switch (nId) {
    case IDC_OFFSET_UP:
    case IDC_OFFSET_DOWN:
    case IDC_OFFSET_LEFT:
    case IDC_OFFSET_RIGHT:
    case IDC_OFFSET_CENTRE:
      OnOffsetClicked(hwnd, nId);
      return;
    case IDC_AUTO_PHASE:
      OnAutoPhaseClicked(hwnd);
      return;
    case IDC_MEDICAL:
      SetPropertyValue(p, PROP_MEDICAL, IsDlgButtonChecked(hwnd, IDC_MEDICAL) == BST_CHECKED ? 1 : 0);
      return;
    case IDC_COLOR_BYPASS:
    case IDC_COLOR_SHRINK:
    case IDC_COLOR_EXPAND: {
      DWORD dwInput = GetPropertyValue(p, PROP_VIDEO_INPUT);
      DWORD dwAutoInput = GetPropertyValue(p, PROP_AUTO_INPUT);
      DWORD dwColorRange = GetPropertyValue(p, PROP_COLOR_RANGE);
      // nId - IDC_COLOR_BYPASS gives 0, 1 or 2, so the three IDs must be consecutive in that
      // order. Nothing is written under automatic input or when EncodeColorRange returns FALSE.
      if (dwAutoInput == 0 && EncodeColorRange(dwInput, static_cast<DWORD>(nId - IDC_COLOR_BYPASS), &dwColorRange))
        SetPropertyValue(p, PROP_COLOR_RANGE, dwColorRange);
      return;
    }
    case IDC_TIMING_HDMI:
    case IDC_TIMING_VGA:
      LoadTimingEntry(hwnd);
      return;
    case IDC_TIMING_UPDATE:
      UpdateTimingEntry(hwnd);
      return;
    case IDC_TIMECODE_LINE_SET: {
      UINT nLine = GetDlgItemInt(hwnd, IDC_TIMECODE_LINE, nullptr, FALSE);
      // Line numbers outside 1 to 22 are not written. Text that isn't an unsigned number reads as
      // 0 and is not written either.
      if (nLine >= 1 && nLine <= 22) SetPropertyValue(p, PROP_TIMECODE_LINE, nLine);
      return;
    }
    case IDC_TIMECODE_GET:
      // A pointer is printed whole ("%p"), not cut to its low 32 bits.
      DebugOutput(u"IDC_BUTTON_TIMECODE_GET click m_pHardwareReceiverKsPropertySet : %p",
                  static_cast<void*>(PageReceiverPropertySet(hwnd)));
      return;
    default:
      break;
  }
  // EDID buttons are tried before the table. Any ID in kReceiverActions writes its fixed value,
  // and unknown IDs do nothing.
  if (OnEdidCommand(hwnd, nId)) return;
  for (const ControlAction& action : kReceiverActions) {
    if (action.nControlId == nId) SetPropertyValue(p, action.nPropertyId, action.dwValue);
  }
}

}  // namespace

// Available outside this file, so callers can relabel the page for a new language.
void RelabelReceiverPage(HWND hwnd, LANGID nLanguage) {
  RelabelPage(hwnd, kReceiverCaptions, ARRAY_COUNT(kReceiverCaptions), nLanguage);
}

INT_PTR CALLBACK ReceiverPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Handled messages return TRUE. For WM_INITDIALOG, TRUE lets the system set the default focus.
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitReceiverPage(hwnd);
      return TRUE;
    case WM_TIMER:
      if (wParam == RECEIVER_TIMER_STATUS) {
        OnStatusTick(hwnd);
      } else if (wParam == RECEIVER_TIMER_RELABEL) {
        // Killed at its first tick, so relabelling and tooltips happen once, after the controls
        // exist.
        KillTimer(hwnd, RECEIVER_TIMER_RELABEL);
        RelabelReceiverPage(hwnd, g_nCurrentLanguage);
        AddReceiverPageTooltips(hwnd);
      } else if (wParam == RECEIVER_TIMER_SETTINGS) {
        TakeReceiverPageSettings(hwnd);
      }
      return TRUE;
    case WM_COMMAND:
      OnReceiverCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // lParam is the scrolling control, so only the phase slider's scrolls are handled.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd, IDC_PHASE_SLIDER)) OnPhaseScrolled(hwnd, LOWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      // All three timers stop before the window goes away.
      KillTimer(hwnd, RECEIVER_TIMER_STATUS);
      KillTimer(hwnd, RECEIVER_TIMER_RELABEL);
      KillTimer(hwnd, RECEIVER_TIMER_SETTINGS);
      return TRUE;
    default:
      return FALSE;
  }
}
