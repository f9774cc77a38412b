// The encoder page: the parameters of the hardware H.264 stream. Each "<" button sends the number
// typed to its left when it lies in its range; radio buttons and "FROCE" send at once.
#include <commdlg.h>

#include "proppage/client/debug_output.h"
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_file.h"

namespace {

// Same timer scheme as the driver page: id 0 fires once after 100 ms for captions and tooltips,
// and id 1 fires every 1000 ms for TakeEncoderPageSettings.
#define ENCODER_TIMER_RELABEL 0
#define ENCODER_TIMER_SETTINGS 1

#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// The page's labels, hints and worded choices in the three languages; numbers, formats and the
// "<", "..." and "FROCE" buttons read the same in all of them.
const CaptionEntry kEncoderCaptions[] = {
    {IDC_ENCODER_GROUP, 362, 173, 662},
    {IDC_ENC_RESOLUTION_LABEL, 363, 174, 663},
    {IDC_ENC_SKIP_LABEL, 364, 175, 664},
    {IDC_ENC_SKIP_HINT, 365, 176, 665},
    {IDC_ENC_AVG_FPS_LABEL, 366, 177, 666},
    {IDC_ENC_AVG_FPS_HINT, 367, 178, 667},
    {IDC_ENC_FORMAT_LABEL, 368, 179, 668},
    {IDC_ENC_PROFILE_LABEL, 369, 180, 669},
    {IDC_ENC_LEVEL_LABEL, 370, 181, 670},
    {IDC_ENC_BFRAMES_LABEL, 371, 182, 671},
    {IDC_ENC_ENTROPY_LABEL, 372, 183, 672},
    {IDC_ENC_MODE_LABEL, 373, 184, 673},
    {IDC_ENC_QUALITY_LABEL, 374, 185, 674},
    {IDC_ENC_QUALITY_HINT, 375, 186, 675},
    {IDC_ENC_BITRATE_LABEL, 376, 187, 676},
    {IDC_ENC_BITRATE_HINT, 377, 188, 677},
    {IDC_ENC_MAX_BITRATE_LABEL, 378, 189, 678},
    {IDC_ENC_MAX_BITRATE_HINT, 379, 190, 679},
    {IDC_ENC_MIN_BITRATE_LABEL, 380, 191, 680},
    {IDC_ENC_MIN_BITRATE_HINT, 381, 192, 681},
    {IDC_ENC_GOP_LABEL, 382, 193, 682},
    {IDC_ENC_ASPECT_LABEL, 383, 194, 683},
    {IDC_ENC_KEY_FRAME_LABEL, 384, 195, 684},
    {IDC_ENC_CROP_LABEL, 396, 196, 696},
    {IDC_ENC_OSD_LABEL, 397, 197, 697},
    {IDC_ENC_OSD_ENABLE, 398, 198, 698},
    {IDC_ENC_OSD_DISABLE, 399, 199, 699},
    {IDC_ENC_OSD_PICTURE_LABEL, 400, 200, 700},
    {IDC_ENC_OSD_PATH_HINT, 401, 201, 701},
};

// The post resolution packs width into bits 12-23 and height into bits 0-11.
#define POST_RESOLUTION_SHIFT 12
// Largest half of the post resolution: 12 bits, or 4095.
#define POST_RESOLUTION_HALF_MAX 0xFFFu
// The page's own bit-rate limit (its hint text says 60000000; the file loader allows more).
#define ENCODER_BUTTON_BITRATE_MAX 600000000u

// A "<" button that sends one edit's number within [dwMinimum, dwMaximum].
struct NumberButton {
  int nButtonId;
  int nEditId;
  ULONG nPropertyId;
  // dwMinimum and dwMaximum are both inclusive.
  DWORD dwMinimum;
  DWORD dwMaximum;
  // The maximum number of characters the edit accepts, applied through EM_LIMITTEXT in
  // OnInitEncoderPage.
  UINT nTextLimit;
  LPCWSTR pszTooltip;
};

// The table serves OnInitEncoderPage (text limits), AddEncoderPageTooltips and OnNumberButton.
// Example: 255 typed for skip lies outside [0, 254] and is dropped with no beep, while 254 is
// sent. The level edit and its button are in kFixedControls.
const NumberButton kNumberButtons[] = {
    {IDC_ENC_SKIP_SET, IDC_ENC_SKIP, PROP_ENC_SKIP_FRAME_RATE, 0, 254, 3, u"402"},
    {IDC_ENC_AVG_FPS_SET, IDC_ENC_AVG_FPS, PROP_ENC_AVG_FRAME_RATE, 0, 85, 2, u"422"},
    {IDC_ENC_LEVEL_SET, IDC_ENC_LEVEL, PROP_ENC_LEVEL, 1, 61, 2, u"414"},
    {IDC_ENC_QUALITY_SET, IDC_ENC_QUALITY, PROP_ENC_QUALITY, 0, 10000, 10, u"404"},
    {IDC_ENC_BITRATE_SET, IDC_ENC_BITRATE, PROP_ENC_BITRATE, 0, ENCODER_BUTTON_BITRATE_MAX, 10, u"403"},
    {IDC_ENC_MAX_BITRATE_SET, IDC_ENC_MAX_BITRATE, PROP_ENC_MAX_BITRATE, 0, ENCODER_BUTTON_BITRATE_MAX, 10, u"409"},
    {IDC_ENC_MIN_BITRATE_SET, IDC_ENC_MIN_BITRATE, PROP_ENC_MIN_BITRATE, 0, ENCODER_BUTTON_BITRATE_MAX, 10, u"410"},
    {IDC_ENC_GOP_SET, IDC_ENC_GOP, PROP_ENC_GOP, 0, 255, 3, u"405"},
};

// Radio buttons that write one value.
struct RadioAction {
  int nControlId;
  // nFirstOfGroup and nLastOfGroup bound the CheckRadioButton range, so the ids in a group must be
  // contiguous.
  int nFirstOfGroup;
  int nLastOfGroup;
  ULONG nPropertyId;
  DWORD dwValue;
  LPCWSTR pszTooltip;
};

// Entropy writes 1 for CAVLC and 2 for CABAC; format writes 0 for H264 and 1 for HEVC, the values
// OnInitEncoderPage maps back. The format radios have no tooltip, and a null pszTooltip is
// skipped.
const RadioAction kRadioActions[] = {
    {IDC_ENC_ENTROPY_CAVLC, IDC_ENC_ENTROPY_CAVLC, IDC_ENC_ENTROPY_CABAC, PROP_ENC_ENTROPY, 1, u"415 : 1"},
    {IDC_ENC_ENTROPY_CABAC, IDC_ENC_ENTROPY_CAVLC, IDC_ENC_ENTROPY_CABAC, PROP_ENC_ENTROPY, 2, u"415 : 2"},
    {IDC_ENC_FORMAT_H264, IDC_ENC_FORMAT_H264, IDC_ENC_FORMAT_HEVC, PROP_ENC_FORMAT, 0, nullptr},
    {IDC_ENC_FORMAT_HEVC, IDC_ENC_FORMAT_H264, IDC_ENC_FORMAT_HEVC, PROP_ENC_FORMAT, 1, nullptr},
};

const struct {
  int nControlId;
  LPCWSTR pszText;
} kOtherEncoderTooltips[] = {
    {IDC_ENC_RESOLUTION_SET, u"401"},        {IDC_ENC_BFRAMES_SET, u"411"},
    {IDC_ENC_PROFILE_BASELINE, u"412 : 1"},  {IDC_ENC_PROFILE_MAIN, u"412 : 2"},
    {IDC_ENC_PROFILE_HIGH, u"412 : 3"},      {IDC_ENC_MODE_VBR, u"407 : 0"},
    {IDC_ENC_MODE_CBR, u"407 : 1"},          {IDC_ENC_MODE_ABR, u"407 : 2"},
    {IDC_ENC_ASPECT_SET, u"413"},            {IDC_ENC_KEY_FRAME, u"406"},
    {IDC_ENC_CROP_SET, u"423"},              {IDC_ENC_OSD_ENABLE, u"914"},
    {IDC_ENC_OSD_DISABLE, u"914"},           {IDC_ENC_OSD_SET, u"970"},
    {IDC_ENC_OSD_BROWSE, u"971"},
};

// Indexed by the mode value 0 to 2. OnEncoderCommand derives the mode as nId - IDC_ENC_MODE_VBR,
// so the three ids must be consecutive in VBR, CBR, ABR order.
const int kModeRadios[] = {IDC_ENC_MODE_VBR, IDC_ENC_MODE_CBR, IDC_ENC_MODE_ABR};
const int kQualityControls[] = {IDC_ENC_QUALITY, IDC_ENC_QUALITY_SET};
const int kBitrateControls[] = {IDC_ENC_BITRATE, IDC_ENC_BITRATE_SET};
// ApplyOutputMode passes TRUE for these four only in mode 2.
const int kPeakControls[] = {IDC_ENC_MAX_BITRATE, IDC_ENC_MAX_BITRATE_SET, IDC_ENC_MIN_BITRATE,
                             IDC_ENC_MIN_BITRATE_SET};
// These are passed FALSE at the end of OnInitEncoderPage, after ApplyOutputMode; none of these ids
// is in its groups.
const int kFixedControls[] = {IDC_ENC_LEVEL, IDC_ENC_LEVEL_SET, IDC_ENC_BFRAMES, IDC_ENC_BFRAMES_SET,
                              IDC_ENC_ASPECT_X, IDC_ENC_ASPECT_Y, IDC_ENC_ASPECT_SET};
// Passed to ShowControls with FALSE at start, which leaves baseline profile and CAVLC entropy as
// the visible choices.
const int kHiddenChoices[] = {IDC_ENC_PROFILE_MAIN, IDC_ENC_PROFILE_HIGH, IDC_ENC_ENTROPY_CABAC};
// The order X, Y, W, H matches CropRecord's fields as both OnInitEncoderPage and OnCropSet fill
// them.
const int kCropEdits[] = {IDC_ENC_CROP_X, IDC_ENC_CROP_Y, IDC_ENC_CROP_W, IDC_ENC_CROP_H};

// The folder the OSD picture dialog starts in: that of the last picture chosen.
WCHAR g_szOsdPictureFolder[MAX_PATH] = u"D:\\";

// Exactly the chosen mode's radio is checked; the rate edits follow the mode.
void ApplyOutputMode(HWND hwnd, DWORD dwMode) {
  // A mode above 2 changes nothing, since it would index past kModeRadios. Example: mode 1 checks
  // CBR, passes FALSE for quality, TRUE for bitrate, and FALSE for the max/min pairs.
  if (dwMode > 2) return;
  CheckRadioButton(hwnd, IDC_ENC_MODE_VBR, IDC_ENC_MODE_ABR, kModeRadios[dwMode]);
  EnableControls(hwnd, kQualityControls, ARRAY_COUNT(kQualityControls), dwMode == 0);
  EnableControls(hwnd, kBitrateControls, ARRAY_COUNT(kBitrateControls), dwMode != 0);
  EnableControls(hwnd, kPeakControls, ARRAY_COUNT(kPeakControls), dwMode == 2);
}

void OnInitEncoderPage(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  SetTimer(hwnd, ENCODER_TIMER_RELABEL, 100, nullptr);
  SetTimer(hwnd, ENCODER_TIMER_SETTINGS, 1000, nullptr);

  DWORD dwResolution = GetPropertyValue(p, PROP_ENC_RESOLUTION);
  DWORD dwSkip = GetPropertyValue(p, PROP_ENC_SKIP_FRAME_RATE);
  DWORD dwAverage = GetPropertyValue(p, PROP_ENC_AVG_FRAME_RATE);
  DWORD dwProfile = GetPropertyValue(p, PROP_ENC_PROFILE);
  DWORD dwLevel = GetPropertyValue(p, PROP_ENC_LEVEL);
  DWORD dwEntropy = GetPropertyValue(p, PROP_ENC_ENTROPY);
  DWORD dwBframes = GetPropertyValue(p, PROP_ENC_BFRAMES);
  DWORD dwMode = GetPropertyValue(p, PROP_ENC_BITRATE_MODE);
  DWORD dwQuality = GetPropertyValue(p, PROP_ENC_QUALITY);
  DWORD dwBitrate = GetPropertyValue(p, PROP_ENC_BITRATE);
  DWORD dwMaxBitrate = GetPropertyValue(p, PROP_ENC_MAX_BITRATE);
  DWORD dwMinBitrate = GetPropertyValue(p, PROP_ENC_MIN_BITRATE);
  DWORD dwGop = GetPropertyValue(p, PROP_ENC_GOP);
  DWORD dwAspectRatio = GetPropertyValue(p, PROP_ENC_ASPECT_RATIO);
  DWORD dwOsd = GetPropertyValue(p, PROP_OSD_ENABLE);
  DWORD dwFormat = GetPropertyValue(p, PROP_ENC_FORMAT);
  custom_property::CropRecord crop = {};
  // The crop rectangle travels as one CropRecord buffer rather than as four values.
  GetPropertyBuffer(p, PROP_ENC_CROP, &crop, sizeof(crop));

  ShowPackedPair(hwnd, IDC_ENC_WIDTH, IDC_ENC_HEIGHT, dwResolution, POST_RESOLUTION_SHIFT);
  // OSD index, position and transparency start from fixed defaults, not from the device.
  SetDlgItemInt(hwnd, IDC_ENC_OSD_I, 0, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_OSD_X, 2, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_OSD_Y, 2, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_OSD_TRANS, 1, FALSE);
  // A format above 1 checks neither radio here; the OSD pair below follows the same rule.
  if (dwFormat <= 1)
    CheckRadioButton(hwnd, IDC_ENC_FORMAT_H264, IDC_ENC_FORMAT_HEVC,
                     dwFormat == 0 ? IDC_ENC_FORMAT_H264 : IDC_ENC_FORMAT_HEVC);
  if (dwOsd <= 1)
    CheckRadioButton(hwnd, IDC_ENC_OSD_ENABLE, IDC_ENC_OSD_DISABLE, dwOsd == 1 ? IDC_ENC_OSD_ENABLE : IDC_ENC_OSD_DISABLE);

  // Text limits are applied before the numbers are set; b-frames gets one character.
  for (const NumberButton& button : kNumberButtons)
    SendDlgItemMessageW(hwnd, button.nEditId, EM_LIMITTEXT, button.nTextLimit, 0);
  SendDlgItemMessageW(hwnd, IDC_ENC_BFRAMES, EM_LIMITTEXT, 1, 0);
  SetDlgItemInt(hwnd, IDC_ENC_SKIP, dwSkip, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_AVG_FPS, dwAverage, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_LEVEL, dwLevel, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_BFRAMES, dwBframes, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_QUALITY, dwQuality, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_BITRATE, dwBitrate, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_MAX_BITRATE, dwMaxBitrate, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_MIN_BITRATE, dwMinBitrate, FALSE);
  SetDlgItemInt(hwnd, IDC_ENC_GOP, dwGop, FALSE);
  // The aspect ratio is shown as a pair with the same shift 16 as the driver resolutions.
  ShowPackedPair(hwnd, IDC_ENC_ASPECT_X, IDC_ENC_ASPECT_Y, dwAspectRatio, 16);
  const DWORD dwCrop[4] = {crop.X, crop.Y, crop.W, crop.H};
  for (int i = 0; i < 4; ++i) SetDlgItemInt(hwnd, kCropEdits[i], dwCrop[i], FALSE);

  ShowControls(hwnd, kHiddenChoices, ARRAY_COUNT(kHiddenChoices), FALSE);
  // Baseline is checked for a stored 0 or 1, and a baseline click writes 1.
  if (dwProfile <= 1) CheckRadioButton(hwnd, IDC_ENC_PROFILE_BASELINE, IDC_ENC_PROFILE_HIGH, IDC_ENC_PROFILE_BASELINE);
  if (dwEntropy <= 1) CheckRadioButton(hwnd, IDC_ENC_ENTROPY_CAVLC, IDC_ENC_ENTROPY_CABAC, IDC_ENC_ENTROPY_CAVLC);
  ApplyOutputMode(hwnd, dwMode);
  EnableControls(hwnd, kFixedControls, ARRAY_COUNT(kFixedControls), FALSE);
}

void AddEncoderPageTooltips(HWND hwnd) {
  for (const NumberButton& button : kNumberButtons) AddControlTooltip(hwnd, button.nButtonId, button.pszTooltip);
  for (const RadioAction& action : kRadioActions) {
    if (action.pszTooltip != nullptr) AddControlTooltip(hwnd, action.nControlId, action.pszTooltip);
  }
  for (const auto& tip : kOtherEncoderTooltips) AddControlTooltip(hwnd, tip.nControlId, tip.pszText);
}

// Both halves must fit their 12 bits, or the height would spill into the width.
void OnPostResolutionSet(HWND hwnd) {
  DWORD dwWidth = 0, dwHeight = 0;
  BOOL bRead = ReadEditNumber(hwnd, IDC_ENC_WIDTH, &dwWidth) && ReadEditNumber(hwnd, IDC_ENC_HEIGHT, &dwHeight);
  // Zero halves are refused. Example: 1920 x 1080 packs to (1920 << 12) + 1080 = 7865400; a width
  // of 4096 needs 13 bits and beeps.
  if (!bRead || dwWidth == 0 || dwHeight == 0 || dwWidth > POST_RESOLUTION_HALF_MAX ||
      dwHeight > POST_RESOLUTION_HALF_MAX) {
    Beep(523, 100);
    return;
  }
  ICustomProperty* p = PageCustomProperty(hwnd);
  SetPropertyValue(p, PROP_ENC_RESOLUTION, (dwWidth << POST_RESOLUTION_SHIFT) + dwHeight);
  // The edits show the value read back, split with the same 12-bit shift.
  ShowPackedPair(hwnd, IDC_ENC_WIDTH, IDC_ENC_HEIGHT, GetPropertyValue(p, PROP_ENC_RESOLUTION), POST_RESOLUTION_SHIFT);
}

BOOL OnNumberButton(HWND hwnd, int nId) {
  for (const NumberButton& button : kNumberButtons) {
    if (button.nButtonId != nId) continue;
    DWORD dwValue = 0;
    // A failed read or an out-of-range number is dropped silently. TRUE is still returned, so
    // OnEncoderCommand does not try the radio table.
    if (ReadEditNumber(hwnd, button.nEditId, &dwValue) && dwValue >= button.dwMinimum && dwValue <= button.dwMaximum)
      SetPropertyValue(PageCustomProperty(hwnd), button.nPropertyId, dwValue);
    return TRUE;
  }
  return FALSE;
}

BOOL OnRadioAction(HWND hwnd, int nId) {
  for (const RadioAction& action : kRadioActions) {
    if (action.nControlId != nId) continue;
    CheckRadioButton(hwnd, action.nFirstOfGroup, action.nLastOfGroup, nId);
    SetPropertyValue(PageCustomProperty(hwnd), action.nPropertyId, action.dwValue);
    return TRUE;
  }
  return FALSE;
}

void OnCropSet(HWND hwnd) {
  DWORD dwCrop[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Any failed read abandons the whole rectangle; no range is checked on the four numbers.
    if (!ReadEditNumber(hwnd, kCropEdits[i], &dwCrop[i])) return;
  }
  custom_property::CropRecord crop = {dwCrop[0], dwCrop[1], dwCrop[2], dwCrop[3]};
  SetPropertyBuffer(PageCustomProperty(hwnd), PROP_ENC_CROP, &crop, sizeof(crop));
}

void OnOsdFunction(HWND hwnd, DWORD dwEnable) {
  CheckRadioButton(hwnd, IDC_ENC_OSD_ENABLE, IDC_ENC_OSD_DISABLE, dwEnable ? IDC_ENC_OSD_ENABLE : IDC_ENC_OSD_DISABLE);
  // Any nonzero dwEnable checks the enable radio, and the value itself is written unchanged.
  SetPropertyValue(PageCustomProperty(hwnd), PROP_OSD_ENABLE, dwEnable);
  DebugOutput(u"dwEncoderOSDFunction : %d", dwEnable);
}

void OnOsdPictureBrowse(HWND hwnd) {
  WCHAR szPath[MAX_PATH] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = hwnd;
  ofn.lpstrFile = szPath;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = g_szOsdPictureFolder;
  ofn.lpstrTitle = u"Open Image File";
  // The dialog accepts only an existing file in an existing folder.
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  // On cancel or error, the path edit and the start folder keep their old values.
  if (!GetOpenFileNameW(&ofn)) return;
  SetDlgItemTextW(hwnd, IDC_ENC_OSD_PATH, szPath);
  wcscpy_s(g_szOsdPictureFolder, MAX_PATH, szPath);
  WCHAR* pszLastSlash = wcsrchr(g_szOsdPictureFolder, u'\\');
  if (pszLastSlash != nullptr) pszLastSlash[1] = 0;
}

void OnOsdPictureSet(HWND hwnd) {
  WCHAR szPath[MAX_PATH] = {};
  // GetDlgItemTextW keeps at most MAX_PATH - 1 characters plus the terminator.
  GetDlgItemTextW(hwnd, IDC_ENC_OSD_PATH, szPath, MAX_PATH);
  // The path, its length and the four OSD numbers go to DebugOutput. GetDlgItemInt with FALSE
  // reads them unsigned and yields 0 for text that is not a number.
  DebugOutput(u" OSD PICTURE File %ls , Path Len : %d, nIndex : %d, nX :%d, nY : %d, nTransparent : %d ", szPath,
              static_cast<int>(wcslen(szPath)), GetDlgItemInt(hwnd, IDC_ENC_OSD_I, nullptr, FALSE),
              GetDlgItemInt(hwnd, IDC_ENC_OSD_X, nullptr, FALSE), GetDlgItemInt(hwnd, IDC_ENC_OSD_Y, nullptr, FALSE),
              GetDlgItemInt(hwnd, IDC_ENC_OSD_TRANS, nullptr, FALSE));
}

void OnEncoderCommand(HWND hwnd, int nId, int nCode) {
  if (nCode != BN_CLICKED) return;
  // Fetched once for the cases that write directly.
  ICustomProperty* p = PageCustomProperty(hwnd);
  switch (nId) {
    case IDC_ENC_RESOLUTION_SET:
      OnPostResolutionSet(hwnd);
      break;
    case IDC_ENC_PROFILE_BASELINE:
      CheckRadioButton(hwnd, IDC_ENC_PROFILE_BASELINE, IDC_ENC_PROFILE_HIGH, IDC_ENC_PROFILE_BASELINE);
      SetPropertyValue(p, PROP_ENC_PROFILE, 1);
      break;
    case IDC_ENC_PROFILE_MAIN:
    case IDC_ENC_PROFILE_HIGH:
      CheckRadioButton(hwnd, IDC_ENC_PROFILE_BASELINE, IDC_ENC_PROFILE_HIGH, nId);
      break;
    case IDC_ENC_MODE_VBR:
    case IDC_ENC_MODE_CBR:
    case IDC_ENC_MODE_ABR: {
      // Example: the CBR id is IDC_ENC_MODE_VBR + 1, giving mode 1; the radios and edits are
      // updated before the mode is written.
      DWORD dwMode = static_cast<DWORD>(nId - IDC_ENC_MODE_VBR);
      ApplyOutputMode(hwnd, dwMode);
      SetPropertyValue(p, PROP_ENC_BITRATE_MODE, dwMode);
      break;
    }
    case IDC_ENC_KEY_FRAME:
      // Writes 1 on each click; nothing is shown or read back.
      SetPropertyValue(p, PROP_ENC_KEY_FRAME, 1);
      break;
    case IDC_ENC_CROP_SET:
      OnCropSet(hwnd);
      break;
    case IDC_ENC_OSD_ENABLE:
    case IDC_ENC_OSD_DISABLE:
      // Enable sends 1 and disable sends 0, matching the init test dwOsd == 1.
      OnOsdFunction(hwnd, nId == IDC_ENC_OSD_ENABLE ? 1 : 0);
      break;
    case IDC_ENC_OSD_BROWSE:
      OnOsdPictureBrowse(hwnd);
      break;
    case IDC_ENC_OSD_SET:
      OnOsdPictureSet(hwnd);
      break;
    default:
      // Number buttons are tried first, then radio actions; an id in neither table, such as the
      // b-frames or aspect buttons, does nothing.
      if (!OnNumberButton(hwnd, nId)) OnRadioAction(hwnd, nId);
      break;
  }
}

}  // namespace

// Every language is relabeled, CHS included, since each entry has a CHS string.
void RelabelEncoderPage(HWND hwnd, LANGID nLanguage) {
  RelabelPage(hwnd, kEncoderCaptions, ARRAY_COUNT(kEncoderCaptions), nLanguage);
}

INT_PTR CALLBACK EncoderPageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitEncoderPage(hwnd);
      return TRUE;
    case WM_TIMER:
      if (wParam == ENCODER_TIMER_RELABEL) {
        KillTimer(hwnd, ENCODER_TIMER_RELABEL);
        // The timer is killed first so that this runs once; captions are set before tooltips.
        RelabelEncoderPage(hwnd, g_nCurrentLanguage);
        AddEncoderPageTooltips(hwnd);
      } else if (wParam == ENCODER_TIMER_SETTINGS) {
        TakeEncoderPageSettings(hwnd);
      }
      return TRUE;
    case WM_COMMAND:
      OnEncoderCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_DESTROY:
      // Both timers are killed with the window, so no WM_TIMER reaches a destroyed page.
      KillTimer(hwnd, ENCODER_TIMER_RELABEL);
      KillTimer(hwnd, ENCODER_TIMER_SETTINGS);
      return TRUE;
    default:
      return FALSE;
  }
}
