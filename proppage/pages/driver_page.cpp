// The driver page: switches of the driver's output behaviour, each written to the driver as it is
// clicked, and the resolution and audio-buffer values behind their "<" buttons.
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_file.h"

namespace {

// Timer ids private to this page: id 0 fires once, 100 ms after WM_INITDIALOG, to set captions and
// tooltips; id 1 fires every 1000 ms to call TakeDriverPageSettings. Both are killed in
// WM_DESTROY.
#define DRIVER_TIMER_RELABEL 0
#define DRIVER_TIMER_SETTINGS 1

// Largest half of a (width << 16) + height value; 65535 keeps the shifted width inside 32 bits.
#define RESOLUTION_HALF_MAX 0xFFFFu

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// The page's captions in English and traditional Chinese. It has no simplified Chinese strings
// (string 0 loads nothing), so under CHS it keeps whatever captions it shows.
const CaptionEntry kDriverCaptions[] = {
    {IDC_DRIVER_GROUP, 345, 0, 645},
    {IDC_DRV_AUTO_RESOLUTION, 346, 0, 646},
    {IDC_DRV_FRAME_RATE_ADJUST, 347, 0, 647},
    {IDC_DRV_SINGLE_RESOLUTION, 348, 0, 648},
    {IDC_DRV_CUSTOM_RESOLUTION, 349, 0, 649},
    {IDC_DRV_MAXIMAL_RESOLUTION, 350, 0, 650},
    {IDC_DRV_BLACKING_REMOVED, 351, 0, 651},
    {IDC_DRV_720_OUTPUT, 352, 0, 652},
    {IDC_DRV_SKYPE, 353, 0, 653},
    {IDC_DRV_DIRECT_DMA, 354, 0, 654},
    {IDC_DRV_SUB_ENCODER, 355, 0, 655},
    {IDC_DRV_NATIVE_YUV422, 356, 0, 656},
    {IDC_DRV_AUDIO_BUFFER_ADJUST, 357, 0, 657},
    {IDC_DRV_PRINT_DEBUG, 358, 0, 658},
    {IDC_DRV_RGB_RANGE_GROUP, 359, 0, 659},
    {IDC_DRV_RGB_FULL_RANGE, 360, 0, 660},
    {IDC_DRV_RGB_LIMIT_RANGE, 361, 0, 661},
};

// Check boxes that write their property as 1 (checked) or 0.
struct DriverSwitch {
  int nControlId;
  ULONG nPropertyId;
  LPCWSTR pszTooltip;
};

// The table serves three places: OnInitDriverPage sets each box from its property,
// AddDriverPageTooltips gives each box its text, and OnDriverSwitch writes 1 or 0 on a click. A
// box not listed here writes nothing when clicked unless OnDriverCommand has its own case for it.
const DriverSwitch kDriverSwitches[] = {
    {IDC_DRV_AUTO_RESOLUTION, PROP_AUTO_RESOLUTION, u"220 : 1"},
    {IDC_DRV_FRAME_RATE_ADJUST, PROP_FRAME_RATE_ADJUST, u"218 : 1"},
    {IDC_DRV_SINGLE_RESOLUTION, PROP_SINGLE_RESOLUTION, u"215 : 1"},
    {IDC_DRV_CUSTOM_RESOLUTION, PROP_CUSTOM_RESOLUTION, u"233"},
    {IDC_DRV_BLACKING_REMOVED, PROP_BLACKING_REMOVED, u"209 : 1"},
    {IDC_DRV_720_OUTPUT, PROP_720_OUTPUT, u"214 : 1"},
    {IDC_DRV_SKYPE, PROP_SKYPE, u"238 : 1"},
    {IDC_DRV_DIRECT_DMA, PROP_DIRECT_DMA, u"272 : 1"},
    {IDC_DRV_SUB_ENCODER, PROP_SUB_ENCODER, u"273 : 1"},
    {IDC_DRV_NATIVE_YUV422, PROP_NATIVE_YUV422, u"380 : 1"},
    {IDC_DRV_PRINT_DEBUG, PROP_PRINT_DEBUG, u"13 : 1"},
};

// Tooltips for controls outside kDriverSwitches; the RGB radios and the audio-buffer box have
// their own cases in OnDriverCommand.
const struct {
  int nControlId;
  LPCWSTR pszText;
} kOtherDriverTooltips[] = {
    {IDC_DRV_MAXIMAL_RESOLUTION, u"242"},   {IDC_DRV_AUDIO_BUFFER_ADJUST, u"256 : 1"},
    {IDC_DRV_RGB_FULL_RANGE, u"278 : 0"},   {IDC_DRV_RGB_LIMIT_RANGE, u"278 : 1"},
};

void CheckIf(HWND hwnd, int nControlId, BOOL bChecked) {
  CheckDlgButton(hwnd, nControlId, bChecked ? BST_CHECKED : BST_UNCHECKED);
}

void OnInitDriverPage(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  SetTimer(hwnd, DRIVER_TIMER_RELABEL, 100, nullptr);
  SetTimer(hwnd, DRIVER_TIMER_SETTINGS, 1000, nullptr);

  // Print-debug is checked only when its value is exactly 1, while the loop checks other switches
  // on any nonzero value, so a stored 2 leaves print-debug unchecked. The loop skips it so that
  // only the stricter test applies.
  DWORD dwPrintDebug = GetPropertyValue(p, PROP_PRINT_DEBUG);
  for (const DriverSwitch& item : kDriverSwitches) {
    if (item.nPropertyId == PROP_PRINT_DEBUG) continue;
    CheckIf(hwnd, item.nControlId, GetPropertyValue(p, item.nPropertyId) != 0);
  }
  CheckIf(hwnd, IDC_DRV_PRINT_DEBUG, dwPrintDebug == 1);

  DWORD dwCustomResolution = GetPropertyValue(p, PROP_CUSTOM_RESOLUTION);
  // Shift 16 matches the packing in OnResolutionSet: 1920 x 1080 is stored as (1920 << 16) + 1080
  // = 125830200.
  ShowPackedPair(hwnd, IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, dwCustomResolution, 16);
  DWORD dwMaximalResolution = GetPropertyValue(p, PROP_MAXIMAL_RESOLUTION);
  // This box only shows whether a maximal value is stored; it has no switch entry, so clicking it
  // writes nothing.
  CheckIf(hwnd, IDC_DRV_MAXIMAL_RESOLUTION, dwMaximalResolution != 0);
  ShowPackedPair(hwnd, IDC_DRV_MAXIMAL_WIDTH, IDC_DRV_MAXIMAL_HEIGHT, dwMaximalResolution, 16);

  DWORD dwColorRange = GetPropertyValue(p, PROP_RGB_COLOR_RANGE);
  // CheckRadioButton clears every id from full to limit, so those ids must form one contiguous
  // range; 1 selects limited, and any other value selects full.
  CheckRadioButton(hwnd, IDC_DRV_RGB_FULL_RANGE, IDC_DRV_RGB_LIMIT_RANGE,
                   dwColorRange == 1 ? IDC_DRV_RGB_LIMIT_RANGE : IDC_DRV_RGB_FULL_RANGE);

  DWORD dwAudioBuffer = GetPropertyValue(p, PROP_AUDIO_BUFFER_SIZE);
  // A stored 0 is shown as 8192, but nothing is written until the Set button sends it.
  SetDlgItemInt(hwnd, IDC_DRV_AUDIO_BUFFER_SIZE, dwAudioBuffer != 0 ? dwAudioBuffer : 8192, FALSE);
  // Starting unchecked keeps OnAudioBufferSet inert until the user ticks the box.
  CheckIf(hwnd, IDC_DRV_AUDIO_BUFFER_ADJUST, FALSE);
}

void AddDriverPageTooltips(HWND hwnd) {
  for (const DriverSwitch& item : kDriverSwitches) AddControlTooltip(hwnd, item.nControlId, item.pszTooltip);
  for (const auto& tip : kOtherDriverTooltips) AddControlTooltip(hwnd, tip.nControlId, tip.pszText);
}

// A width/height pair for a (width << 16) + height property; a half out of its 16 bits would spill
// into the other, so such a pair (and one that does not translate) is refused with a beep.
void OnResolutionSet(HWND hwnd, int nWidthId, int nHeightId, ULONG nPropertyId, DWORD dwMinimum) {
  DWORD dwWidth = 0, dwHeight = 0;
  // && stops at the first failed read, so the height is not read when the width fails.
  BOOL bRead = ReadEditNumber(hwnd, nWidthId, &dwWidth) && ReadEditNumber(hwnd, nHeightId, &dwHeight);
  // Example: a width of 70000 exceeds 65535 and is refused. dwMinimum is 1 for the custom pair, so
  // a zero half is refused there; it is 0 for the maximal pair, which accepts zeros.
  if (!bRead || dwWidth < dwMinimum || dwHeight < dwMinimum || dwWidth > RESOLUTION_HALF_MAX ||
      dwHeight > RESOLUTION_HALF_MAX) {
    Beep(523, 100);
    return;
  }
  ICustomProperty* p = PageCustomProperty(hwnd);
  SetPropertyValue(p, nPropertyId, (dwWidth << 16) + dwHeight);
  // The edits are redrawn from the value read back from the driver, not from what was typed.
  ShowPackedPair(hwnd, nWidthId, nHeightId, GetPropertyValue(p, nPropertyId), 16);
}

void OnAudioBufferSet(HWND hwnd) {
  // The adjust box must be checked even if Set is enabled. A failed read is dropped without a
  // beep, and no range is checked.
  if (IsDlgButtonChecked(hwnd, IDC_DRV_AUDIO_BUFFER_ADJUST) != BST_CHECKED) return;
  DWORD dwSize = 0;
  if (ReadEditNumber(hwnd, IDC_DRV_AUDIO_BUFFER_SIZE, &dwSize))
    SetPropertyValue(PageCustomProperty(hwnd), PROP_AUDIO_BUFFER_SIZE, dwSize);
}

// A linear search over kDriverSwitches; FALSE means the id is not a switch, and OnDriverCommand
// ignores the result.
BOOL OnDriverSwitch(HWND hwnd, int nId) {
  for (const DriverSwitch& item : kDriverSwitches) {
    if (item.nControlId != nId) continue;
    SetPropertyValue(PageCustomProperty(hwnd), item.nPropertyId, IsDlgButtonChecked(hwnd, nId) == BST_CHECKED ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

void OnDriverCommand(HWND hwnd, int nId, int nCode) {
  // Edit notifications such as EN_CHANGE also arrive here and are dropped.
  if (nCode != BN_CLICKED) return;
  switch (nId) {
    case IDC_DRV_CUSTOM_SET:
      OnResolutionSet(hwnd, IDC_DRV_CUSTOM_WIDTH, IDC_DRV_CUSTOM_HEIGHT, PROP_CUSTOM_RESOLUTION, 1);
      break;
    case IDC_DRV_MAXIMAL_SET:
      OnResolutionSet(hwnd, IDC_DRV_MAXIMAL_WIDTH, IDC_DRV_MAXIMAL_HEIGHT, PROP_MAXIMAL_RESOLUTION, 0);
      break;
    case IDC_DRV_AUDIO_BUFFER_ADJUST:
      // Set stays enabled exactly while the adjust box is checked.
      EnableWindow(GetDlgItem(hwnd, IDC_DRV_AUDIO_BUFFER_SET),
                   IsDlgButtonChecked(hwnd, IDC_DRV_AUDIO_BUFFER_ADJUST) == BST_CHECKED);
      break;
    case IDC_DRV_AUDIO_BUFFER_SET:
      OnAudioBufferSet(hwnd);
      break;
    case IDC_DRV_RGB_FULL_RANGE:
    case IDC_DRV_RGB_LIMIT_RANGE:
      // 0 means full and 1 means limited, the same mapping OnInitDriverPage reads.
      SetPropertyValue(PageCustomProperty(hwnd), PROP_RGB_COLOR_RANGE, nId == IDC_DRV_RGB_LIMIT_RANGE ? 1 : 0);
      break;
    default:
      OnDriverSwitch(hwnd, nId);
      break;
  }
}

}  // namespace

void RelabelDriverPage(HWND hwnd, LANGID nLanguage) {
  RelabelPage(hwnd, kDriverCaptions, ARRAY_COUNT(kDriverCaptions), nLanguage);
}

INT_PTR CALLBACK DriverPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDriverPage(hwnd);
      return TRUE;
    case WM_TIMER:
      if (wParam == DRIVER_TIMER_RELABEL) {
        KillTimer(hwnd, DRIVER_TIMER_RELABEL);
        // The timer is killed first so that this runs once. Relabeling is skipped under CHS, but
        // tooltips are added in every language.
        if (g_nCurrentLanguage != PAGE_LANGUAGE_CHS) RelabelDriverPage(hwnd, g_nCurrentLanguage);
        AddDriverPageTooltips(hwnd);
      } else if (wParam == DRIVER_TIMER_SETTINGS) {
        TakeDriverPageSettings(hwnd);
      }
      return TRUE;
    case WM_COMMAND:
      OnDriverCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      KillTimer(hwnd, DRIVER_TIMER_RELABEL);
      KillTimer(hwnd, DRIVER_TIMER_SETTINGS);
      return TRUE;
    default:
      return FALSE;
  }
}
