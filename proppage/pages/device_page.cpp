// The device page: video input, deinterlacing, scaling, mirroring, audio volume and cropping, and
// the register and serial-bus debug panel that Ctrl+D reveals.
#include <commctrl.h>
#include <uxtheme.h>

#include "proppage/client/debug_output.h"
#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/page_helpers.h"
#include "proppage/pages/page_state.h"
#include "proppage/pages/product_codes.h"
#include "proppage/pages/sub_pages.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_file.h"

namespace {

// Timer ids are per window, so 0 and 1 are two timers of this page. The hot-key id 1 lives in its
// own id space, apart from timer 1.
#define DEVICE_TIMER_RELABEL 0
#define DEVICE_TIMER_SETTINGS 1
#define DEVICE_HOTKEY_DEBUG 1

// Counts elements through sizeof, so it works only on true arrays and never on a pointer such as
// kAudioExtendControls + 1.
#define ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))

// Handed whole to RelabelPage, with the chosen language, once the relabel timer fires.
const CaptionEntry kDeviceCaptions[] = {
    {IDC_VIDEO_INPUT_GROUP, 301, 120, 601},  {IDC_VIDEO_INPUT_1, 302, 121, 602},
    {IDC_AUDIO_INPUT_GROUP, 303, 122, 603},  {IDC_VIDEO_EXTEND_GROUP, 304, 123, 604},
    {IDC_AUDIO_EXTEND_GROUP, 305, 124, 605}, {IDC_DEINTERLACE_GROUP, 306, 125, 606},
    {IDC_DEINTERLACE_OFF, 307, 126, 607},    {IDC_DEINTERLACE_HW, 308, 127, 608},
    {IDC_SCALE_GROUP, 309, 128, 609},        {IDC_SCALE_STRETCH, 310, 129, 610},
    {IDC_SCALE_FIT, 311, 130, 611},          {IDC_SCALE_FILL, 312, 131, 612},
    {IDC_MIRROR_GROUP, 313, 132, 613},       {IDC_MIRROR_VERTICAL, 314, 133, 614},
    {IDC_MIRROR_HORIZONTAL, 315, 134, 615},  {IDC_DENOISE_GROUP, 316, 135, 616},
    {IDC_VOLUME_GROUP, 317, 136, 617},       {IDC_VBI_GROUP, 318, 137, 618},
    {IDC_PIPE_GROUP, 319, 138, 619},         {IDC_CROP_GROUP, 320, 139, 620},
    {IDC_DEBUG_GROUP, 321, 140, 621},        {IDC_CROP_X_LABEL, 147, 101, 706},
    {IDC_CROP_Y_LABEL, 148, 102, 707},       {IDC_CROP_W_LABEL, 149, 103, 708},
    {IDC_CROP_H_LABEL, 150, 104, 709},
};

// Radio buttons and check boxes that write one value: the control, its property and the value
// (check boxes write 1 or 0 as they are checked).
struct ControlAction {
  int nControlId;
  ULONG nPropertyId;
  // Ignored for check boxes, whose written value comes from their check state.
  DWORD dwValue;
  // Shown as the control's tooltip in the form property : value. Null means the control gets no
  // tooltip.
  LPCWSTR pszTooltip;
};

// Looked up linearly by control id in OnTableAction, and the first match wins. The
// OFF/HW/SW/HIGH_MOTION, BOB and LEVEL_OFF series all write PROP_DEINTERLACE with overlapping
// values, so any of those radios sends its own row's value; for example, IDC_DEINTERLACE_BOB + 2
// writes 2.
const ControlAction kRadioActions[] = {
    {IDC_AUDIO_INPUT_1, PROP_AUDIO_INPUT, 0, u"255 : 0"},
    {IDC_AUDIO_INPUT_1 + 1, PROP_AUDIO_INPUT, 1, u"255 : 1"},
    {IDC_AUDIO_INPUT_1 + 2, PROP_AUDIO_INPUT, 2, u"255 : 2"},
    {IDC_AUDIO_INPUT_1 + 3, PROP_AUDIO_INPUT, 3, u"255 : 3"},
    {IDC_AUDIO_INPUT_1 + 4, PROP_AUDIO_INPUT, 4, u"255 : 4"},
    {IDC_VIDEO_EXTEND_1, PROP_VIDEO_EXTEND, 0, u"226 : 0"},
    {IDC_VIDEO_EXTEND_1 + 1, PROP_VIDEO_EXTEND, 1, u"226 : 1"},
    {IDC_VIDEO_EXTEND_1 + 2, PROP_VIDEO_EXTEND, 2, u"226 : 2"},
    {IDC_VIDEO_EXTEND_1 + 3, PROP_VIDEO_EXTEND, 3, u"226 : 3"},
    {IDC_VIDEO_EXTEND_1 + 4, PROP_VIDEO_EXTEND, 4, u"226 : 4"},
    {IDC_AUDIO_EXTEND_1, PROP_AUDIO_EXTEND, 0, u"252 : 0"},
    {IDC_AUDIO_EXTEND_1 + 1, PROP_AUDIO_EXTEND, 1, u"252 : 1"},
    {IDC_AUDIO_EXTEND_1 + 2, PROP_AUDIO_EXTEND, 2, u"252 : 2"},
    {IDC_AUDIO_EXTEND_1 + 3, PROP_AUDIO_EXTEND, 3, u"252 : 3"},
    {IDC_DEINTERLACE_OFF, PROP_DEINTERLACE, 0, u"200 : 0"},
    {IDC_DEINTERLACE_HW, PROP_DEINTERLACE, 1, u"200 : 1"},
    {IDC_DEINTERLACE_SW, PROP_DEINTERLACE, 2, u"200 : 2"},
    {IDC_DEINTERLACE_HIGH_MOTION, PROP_DEINTERLACE, 3, u"200 : 3"},
    {IDC_DEINTERLACE_BOB, PROP_DEINTERLACE, 0, u"200 : 0"},
    {IDC_DEINTERLACE_BOB + 1, PROP_DEINTERLACE, 1, u"200 : 1"},
    {IDC_DEINTERLACE_BOB + 2, PROP_DEINTERLACE, 2, u"200 : 2"},
    {IDC_DEINTERLACE_BOB + 3, PROP_DEINTERLACE, 3, u"200 : 3"},
    {IDC_DEINTERLACE_LEVEL_OFF, PROP_DEINTERLACE, 0, u"200 : 0"},
    {IDC_DEINTERLACE_LEVEL_OFF + 1, PROP_DEINTERLACE, 1, u"200 : 1"},
    {IDC_DEINTERLACE_LEVEL_OFF + 2, PROP_DEINTERLACE, 2, u"200 : 2"},
    {IDC_DEINTERLACE_LEVEL_OFF + 3, PROP_DEINTERLACE, 3, u"200 : 3"},
    {IDC_DEINTERLACE_LEVEL_OFF + 4, PROP_DEINTERLACE, 4, u"200 : 4"},
    {IDC_DEINTERLACE_LEVEL_OFF + 5, PROP_DEINTERLACE, 5, u"200 : 5"},
    {IDC_DEINTERLACE_LEVEL_OFF + 6, PROP_DEINTERLACE, 6, u"200 : 6"},
    {IDC_DEINTERLACE_LEVEL_OFF + 7, PROP_DEINTERLACE, 7, u"200 : 7"},
    {IDC_DEINTERLACE_LEVEL_OFF + 8, PROP_DEINTERLACE, 8, u"200 : 8"},
    {IDC_SCALE_STRETCH, PROP_SCALE_TYPE, 0, u"275 : 0"},
    {IDC_SCALE_FIT, PROP_SCALE_TYPE, 1, u"275 : 1"},
    {IDC_SCALE_FILL, PROP_SCALE_TYPE, 2, u"275 : 2"},
    {IDC_DENOISE_OFF, PROP_DENOISE, 0, u"217 : 0"},
    {IDC_DENOISE_OFF + 1, PROP_DENOISE, 1, u"217 : 1"},
    {IDC_DENOISE_OFF + 2, PROP_DENOISE, 2, u"217 : 2"},
    {IDC_DENOISE_OFF + 3, PROP_DENOISE, 3, u"217 : 3"},
    {IDC_PIPE_AUTO, PROP_PIPE_SELECT, 0, u"10 : 0"},
    {IDC_PIPE_AUTO + 1, PROP_PIPE_SELECT, 1, u"10 : 1"},
    {IDC_PIPE_AUTO + 2, PROP_PIPE_SELECT, 2, u"10 : 2"},
};

// Searched after kRadioActions, so a control listed in both tables would act as a radio.
const ControlAction kCheckActions[] = {
    {IDC_INPUT_DVI, PROP_DVI_YCBCR, 1, u"235 : 1"},
    {IDC_INPUT_SOG, PROP_SOG, 1, u"234 : 1"},
    {IDC_INPUT_LEVEL_B, PROP_SDI_LEVEL_B, 1, nullptr},
    {IDC_MIRROR_VERTICAL, PROP_VERTICAL_MIRROR, 1, u"244 : 1"},
    {IDC_MIRROR_HORIZONTAL, PROP_HORIZONTAL_MIRROR, 1, u"245 : 1"},
    {IDC_VBI_LINES_ENABLE, PROP_VBI_LINES_ENABLE, 1, u"236 : 1"},
};

// Tooltips for the controls handled outside the tables, by OnDeviceCommand and the slider's
// WM_HSCROLL.
const struct {
  int nControlId;
  LPCWSTR pszText;
} kOtherTooltips[] = {
    {IDC_VIDEO_INPUT_1, u"201 : 0"},     {IDC_VIDEO_INPUT_1 + 1, u"201 : 1"}, {IDC_VIDEO_INPUT_1 + 2, u"201 : 2"},
    {IDC_VIDEO_INPUT_1 + 3, u"201 : 3"}, {IDC_VIDEO_INPUT_1 + 4, u"201 : 4"}, {IDC_VIDEO_INPUT_1 + 5, u"201 : 5"},
    {IDC_VIDEO_INPUT_1 + 6, u"201 : 6"}, {IDC_VIDEO_INPUT_AUTO, u"232 : 1"},  {IDC_VOLUME_SLIDER, u"251 : (0 ~ 255)"},
    {IDC_SPECIAL_CAMERA_CHECK, u"270 : (0 ~ 1)"}, {IDC_CROP_SET, u"390"},
};

// Ordered by property value: index i is the radio for audio input i, which CheckOneOf and
// CheckMatchingAudioInput rely on.
const int kAudioInputRadios[] = {IDC_AUDIO_INPUT_1, IDC_AUDIO_INPUT_1 + 1, IDC_AUDIO_INPUT_1 + 2, IDC_AUDIO_INPUT_1 + 3,
                                 IDC_AUDIO_INPUT_1 + 4};
// Shown by OfferMicrophoneInputs; nothing on this page hides them again.
const int kMicrophoneRadios[] = {IDC_AUDIO_INPUT_3, IDC_AUDIO_INPUT_3 + 1, IDC_AUDIO_INPUT_5};
// Enabled by OnVideoInputClicked for inputs other than IDC_VIDEO_INPUT_3, _6 and _7, and by the
// VGA path when microphones are reported.
const int kAudioInputBasics[] = {IDC_AUDIO_INPUT_GROUP, IDC_AUDIO_INPUT_1, IDC_AUDIO_INPUT_2};
// The first entry is the group box, so CheckOneOf gets the array from its second entry with a
// count one less. The whole array, group included, is enabled or disabled together.
const int kAudioExtendControls[] = {IDC_AUDIO_EXTEND_GROUP, IDC_AUDIO_EXTEND_1, IDC_AUDIO_EXTEND_1 + 1,
                                    IDC_AUDIO_EXTEND_1 + 2, IDC_AUDIO_EXTEND_4};
// Always shown at init, but enabled only for serial numbers in PRODUCT_EXTENDED_INPUT.
const int kVideoExtendRadios[] = {IDC_VIDEO_EXTEND_1, IDC_VIDEO_EXTEND_1 + 1, IDC_VIDEO_EXTEND_1 + 2,
                                  IDC_VIDEO_EXTEND_1 + 3, IDC_VIDEO_EXTEND_5};
// Made visible by the Ctrl+D hot key; nothing here hides them again.
const int kDebugControls[] = {IDC_DEBUG_GROUP,     IDC_DEBUG_REG_INDEX, IDC_DEBUG_REG_VALUE, IDC_DEBUG_I2C_ADDRESS,
                              IDC_DEBUG_I2C_SUB,   IDC_DEBUG_I2C_DATA,  IDC_DEBUG_I2C_READ,  IDC_DEBUG_I2C_WRITE,
                              IDC_DEBUG_REG_READ,  IDC_DEBUG_REG_WRITE};
// Each edit is limited to 8 characters at init, enough for one 32-bit value in hex.
const int kDebugEdits[] = {IDC_DEBUG_REG_INDEX, IDC_DEBUG_REG_VALUE, IDC_DEBUG_I2C_ADDRESS, IDC_DEBUG_I2C_SUB,
                           IDC_DEBUG_I2C_DATA};
const int kUnthemedGroups[] = {IDC_AUDIO_INPUT_GROUP, IDC_VIDEO_EXTEND_GROUP, IDC_AUDIO_EXTEND_GROUP,
                               IDC_DENOISE_GROUP,     IDC_DEINTERLACE_GROUP,  IDC_CROP_GROUP};
// The order X, Y, W, H matches the CropRecord fields copied into the edits in OnInitDevicePage.
const int kCropEdits[] = {IDC_CROP_X, IDC_CROP_Y, IDC_CROP_W, IDC_CROP_H};

// Checks the radio at dwIndex, and an index past the end checks the last one; for example, audio
// input 7 with five radios checks the fifth. CheckRadioButton clears every button whose id lies
// between the first and last ids, not only those listed. nIds must not be 0.
void CheckOneOf(HWND hwnd, const int* pIds, size_t nIds, DWORD dwIndex) {
  if (dwIndex >= nIds) dwIndex = static_cast<DWORD>(nIds - 1);
  CheckRadioButton(hwnd, pIds[0], pIds[nIds - 1], pIds[dwIndex]);
}

// Runs once from WM_INITDIALOG. It starts the timers, reads every value the page shows (a failed
// read shows 0), then sets the radios, check boxes, slider and crop edits, and registers the
// Ctrl+D hot key.
void OnInitDevicePage(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  // One-shot: the WM_TIMER handler kills it before relabelling, so labels and tooltips arrive
  // about 100 ms after the dialog opens.
  SetTimer(hwnd, DEVICE_TIMER_RELABEL, 100, nullptr);
  // Repeats every second until WM_DESTROY; each tick calls TakeDevicePageSettings.
  SetTimer(hwnd, DEVICE_TIMER_SETTINGS, 1000, nullptr);

  DWORD dwSerialNumber = GetPropertyValue(p, PROP_SERIAL_NO);
  DWORD dwVideoInput = GetPropertyValue(p, PROP_VIDEO_INPUT);
  DWORD dwAudioInput = GetPropertyValue(p, PROP_AUDIO_INPUT);
  DWORD dwAutoInput = GetPropertyValue(p, PROP_AUTO_INPUT);
  DWORD dwDeinterlace = GetPropertyValue(p, PROP_DEINTERLACE);
  GetPropertyValue(p, PROP_DENOISE);
  DWORD dwVerticalMirror = GetPropertyValue(p, PROP_VERTICAL_MIRROR);
  DWORD dwHorizontalMirror = GetPropertyValue(p, PROP_HORIZONTAL_MIRROR);
  DWORD dwScaleType = GetPropertyValue(p, PROP_SCALE_TYPE);
  DWORD dwVolume = GetPropertyValue(p, PROP_AUDIO_VOLUME);
  DWORD dwSog = GetPropertyValue(p, PROP_SOG);
  DWORD dwDviYCbCr = GetPropertyValue(p, PROP_DVI_YCBCR);
  DWORD dwLevelB = GetPropertyValue(p, PROP_SDI_LEVEL_B);
  GetPropertyValue(p, PROP_PIPE_SELECT);
  DWORD dwVideoExtend = GetPropertyValue(p, PROP_VIDEO_EXTEND);
  DWORD dwAudioExtend = GetPropertyValue(p, PROP_AUDIO_EXTEND);
  custom_property::CropRecord crop = {};
  // A failed read leaves the record zeroed, so the crop edits show 0.
  GetPropertyBuffer(p, PROP_CROP, &crop, sizeof(crop));

  // A theme class list that matches no theme turns visual styles off for these group boxes, so
  // they draw unthemed.
  for (int nGroup : kUnthemedGroups) SetWindowTheme(GetDlgItem(hwnd, nGroup), u" ", u" ");

  // Video input: this board has one input per filter.
  SetDlgItemTextW(hwnd, IDC_VIDEO_INPUT_1, u"1/COMPOSITE");
  // Auto scan outranks the stored input. A stored input above 6 with auto off leaves the input
  // radios as the dialog template set them.
  if (dwAutoInput != 0)
    CheckRadioButton(hwnd, IDC_VIDEO_INPUT_1, IDC_VIDEO_INPUT_AUTO, IDC_VIDEO_INPUT_AUTO);
  else if (dwVideoInput <= 6)
    CheckRadioButton(hwnd, IDC_VIDEO_INPUT_1, IDC_VIDEO_INPUT_AUTO, IDC_VIDEO_INPUT_1 + static_cast<int>(dwVideoInput));
  CheckDlgButton(hwnd, IDC_INPUT_SOG, dwSog != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, IDC_INPUT_DVI, dwDviYCbCr != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, IDC_INPUT_LEVEL_B, dwLevelB != 0 ? BST_CHECKED : BST_UNCHECKED);

  CheckOneOf(hwnd, kAudioInputRadios, ARRAY_COUNT(kAudioInputRadios), dwAudioInput);
  CheckOneOf(hwnd, kAudioExtendControls + 1, ARRAY_COUNT(kAudioExtendControls) - 1, dwAudioExtend);

  BOOL bExtendedInput = IsProductInSet(PRODUCT_EXTENDED_INPUT, dwSerialNumber);
  ShowControls(hwnd, kVideoExtendRadios, ARRAY_COUNT(kVideoExtendRadios), TRUE);
  EnableWindow(GetDlgItem(hwnd, IDC_VIDEO_EXTEND_GROUP), bExtendedInput);
  EnableControls(hwnd, kVideoExtendRadios, ARRAY_COUNT(kVideoExtendRadios), bExtendedInput);
  CheckOneOf(hwnd, kVideoExtendRadios, ARRAY_COUNT(kVideoExtendRadios), dwVideoExtend);

  // Only the first two deinterlace radios are set here: 0 checks OFF and any other value checks
  // HW.
  CheckRadioButton(hwnd, IDC_DEINTERLACE_OFF, IDC_DEINTERLACE_HW,
                   dwDeinterlace == 0 ? IDC_DEINTERLACE_OFF : IDC_DEINTERLACE_HW);
  const int kScaleRadios[] = {IDC_SCALE_STRETCH, IDC_SCALE_FIT, IDC_SCALE_FILL};
  CheckOneOf(hwnd, kScaleRadios, 3, dwScaleType);
  CheckDlgButton(hwnd, IDC_MIRROR_VERTICAL, dwVerticalMirror != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hwnd, IDC_MIRROR_HORIZONTAL, dwHorizontalMirror != 0 ? BST_CHECKED : BST_UNCHECKED);

  SetDlgItemInt(hwnd, IDC_VOLUME_LABEL, dwVolume, FALSE);
  // Line and page steps of 4 match the page-step arithmetic in OnVolumeScrolled.
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETLINESIZE, 0, 4);
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETPAGESIZE, 0, 4);
  // MAKELPARAM packs the minimum into the low word and the maximum into the high word.
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETPOS, TRUE, dwVolume);

  const DWORD dwCrop[4] = {crop.X, crop.Y, crop.W, crop.H};
  for (int i = 0; i < 4; ++i) SetDlgItemInt(hwnd, kCropEdits[i], dwCrop[i], FALSE);
  for (int nEdit : kDebugEdits) SendDlgItemMessageW(hwnd, nEdit, EM_LIMITTEXT, 8, 0);

  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  // A failed call leaves dwMajorVersion at 0, so MOD_NOREPEAT is left out.
  GetVersionExW(&version);
  // Registered to this window, so WM_HOTKEY with id DEVICE_HOTKEY_DEBUG arrives in DevicePageProc.
  RegisterHotKey(hwnd, DEVICE_HOTKEY_DEBUG, MOD_CONTROL | (version.dwMajorVersion > 6 ? MOD_NOREPEAT : 0), 'D');
  SetFocus(hwnd);
}

// Called once, from the relabel tick, after RelabelDevicePage.
void AddDevicePageTooltips(HWND hwnd) {
  for (const ControlAction& action : kRadioActions) AddControlTooltip(hwnd, action.nControlId, action.pszTooltip);
  for (const ControlAction& action : kCheckActions) {
    if (action.pszTooltip != nullptr) AddControlTooltip(hwnd, action.nControlId, action.pszTooltip);
  }
  for (const auto& tip : kOtherTooltips) AddControlTooltip(hwnd, tip.nControlId, tip.pszText);
}

// Checks the radio whose index equals the driver's value and clears the rest. A value of 5 or more
// clears all five, unlike the clamp in CheckOneOf.
void CheckMatchingAudioInput(HWND hwnd, ICustomProperty* p) {
  DWORD dwAudioInput = GetPropertyValue(p, PROP_AUDIO_INPUT);
  for (size_t i = 0; i < ARRAY_COUNT(kAudioInputRadios); ++i)
    CheckDlgButton(hwnd, kAudioInputRadios[i], i == dwAudioInput ? BST_CHECKED : BST_UNCHECKED);
}

// True only when all five low bits are set: 0x3F qualifies and 0x1E does not. A page without an
// interface reads 0, so it gets false.
BOOL HasMicrophoneInputs(ICustomProperty* p) { return (GetPropertyValue(p, PROP_AUDIO_INPUT_CONFIG) & 0x1F) == 0x1F; }

// Shows the microphone radios and disables the whole audio-extend block, group box included.
void OfferMicrophoneInputs(HWND hwnd) {
  ShowControls(hwnd, kMicrophoneRadios, ARRAY_COUNT(kMicrophoneRadios), TRUE);
  EnableControls(hwnd, kAudioExtendControls, ARRAY_COUNT(kAudioExtendControls), FALSE);
}

// Inputs 3, 6 and 7 re-enable the audio-extend block. The others enable the basic audio inputs,
// offer microphones when the board reports them, and resync the audio radios from the driver. Auto
// writes only PROP_AUTO_INPUT = 1; a manual pick turns auto off first and then writes the checked
// radio's index, so IDC_VIDEO_INPUT_1 + 2 writes 2.
void OnVideoInputClicked(HWND hwnd, int nButton) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  if (nButton == IDC_VIDEO_INPUT_3 || nButton == IDC_VIDEO_INPUT_6 || nButton == IDC_VIDEO_INPUT_7) {
    EnableControls(hwnd, kAudioExtendControls, ARRAY_COUNT(kAudioExtendControls), TRUE);
  } else {
    EnableControls(hwnd, kAudioInputBasics, ARRAY_COUNT(kAudioInputBasics), TRUE);
    if (HasMicrophoneInputs(p)) OfferMicrophoneInputs(hwnd);
    CheckMatchingAudioInput(hwnd, p);
  }
  if (nButton == IDC_VIDEO_INPUT_AUTO) {
    SetPropertyValue(p, PROP_AUTO_INPUT, 1);
    return;
  }
  SetPropertyValue(p, PROP_AUTO_INPUT, 0);
  DWORD dwInput = 0;
  // Takes the last checked radio among the seven; with none checked, 0 is written.
  for (DWORD i = 0; i <= 6; ++i) {
    if (IsDlgButtonChecked(hwnd, IDC_VIDEO_INPUT_1 + static_cast<int>(i)) == BST_CHECKED) dwInput = i;
  }
  SetPropertyValue(p, PROP_VIDEO_INPUT, dwInput);
}

// Reads the microphone flag before writing, then sends auto off and input 3. With microphones, the
// basic audio inputs and the microphone radios are offered and audio-extend is disabled; otherwise
// the audio-extend block is enabled.
void OnVgaInputClicked(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  BOOL bMicrophones = HasMicrophoneInputs(p);
  SetPropertyValue(p, PROP_AUTO_INPUT, 0);
  SetPropertyValue(p, PROP_VIDEO_INPUT, 3);
  if (bMicrophones) {
    EnableControls(hwnd, kAudioInputBasics, ARRAY_COUNT(kAudioInputBasics), TRUE);
    OfferMicrophoneInputs(hwnd);
  } else {
    EnableControls(hwnd, kAudioExtendControls, ARRAY_COUNT(kAudioExtendControls), TRUE);
  }
}

// Page steps move 4 from the driver's current volume, clamped to 0..255: 2 paged up gives 0, and
// 253 paged down gives 255. Thumb codes take the slider's own position. Any other code returns
// without touching the slider, the label or the driver.
void OnVolumeScrolled(HWND hwnd, int nCode) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  DWORD dwVolume;
  switch (nCode) {
    case TB_PAGEUP:
      dwVolume = GetPropertyValue(p, PROP_AUDIO_VOLUME);
      dwVolume = dwVolume < 4 ? 0 : dwVolume - 4;
      break;
    case TB_PAGEDOWN:
      dwVolume = GetPropertyValue(p, PROP_AUDIO_VOLUME);
      dwVolume = dwVolume + 4 > 255 ? 255 : dwVolume + 4;
      break;
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
      dwVolume = static_cast<DWORD>(SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_GETPOS, 0, 0));
      break;
    default:
      return;
  }
  // Slider, label and driver are updated together, so all three show the same value.
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETPOS, TRUE, dwVolume);
  SetDlgItemInt(hwnd, IDC_VOLUME_LABEL, dwVolume, FALSE);
  SetPropertyValue(p, PROP_AUDIO_VOLUME, dwVolume);
}

// Reads the four edits as unsigned decimal, where text that is not a number becomes 0. The record
// is sent as one buffer without range checks.
void OnCropSet(HWND hwnd) {
  custom_property::CropRecord crop = {};
  crop.X = GetDlgItemInt(hwnd, IDC_CROP_X, nullptr, FALSE);
  crop.Y = GetDlgItemInt(hwnd, IDC_CROP_Y, nullptr, FALSE);
  crop.W = GetDlgItemInt(hwnd, IDC_CROP_W, nullptr, FALSE);
  crop.H = GetDlgItemInt(hwnd, IDC_CROP_H, nullptr, FALSE);
  SetPropertyBuffer(PageCustomProperty(hwnd), PROP_CROP, &crop, sizeof(crop));
}

// The wheel steps a focused crop edit against its turn, within the picture's size.
BOOL OnMouseWheel(HWND hwnd, WPARAM wParam) {
  HWND hFocus = GetFocus();
  for (int nEdit : kCropEdits) {
    if (hFocus != GetDlgItem(hwnd, nEdit)) continue;
    // X and W are bounded by 1920, Y and H by 1080. For example, Y at 1080 turned toward the user
    // stays at 1080.
    int nLimit = nEdit == IDC_CROP_X || nEdit == IDC_CROP_W ? 1920 : 1080;
    int nValue = static_cast<int>(GetDlgItemInt(hwnd, nEdit, nullptr, FALSE));
    // A positive delta (turned away from the user) lowers the value by one; a negative one raises
    // it.
    nValue += GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? -1 : 1;
    if (nValue < 0) nValue = 0;
    if (nValue > nLimit) nValue = nLimit;
    SetDlgItemInt(hwnd, nEdit, static_cast<UINT>(nValue), FALSE);
    // TRUE tells the dialog manager the wheel was handled. FALSE, when no crop edit has the focus,
    // lets default handling run.
    return TRUE;
  }
  return FALSE;
}

// Reads at most 15 characters into the caller's 16-character buffer and parses them as hex; text
// with no leading hex digits gives 0.
DWORD ReadHexEdit(HWND hwnd, int nEdit, WCHAR* pszText) {
  GetDlgItemTextW(hwnd, nEdit, pszText, 16);
  return wcstoul(pszText, nullptr, 16);
}

void WriteHexEdit(HWND hwnd, int nEdit, DWORD dwValue, WCHAR* pszText) {
  // Zero-padded to eight digits, so 0x1A becomes 0000001A. pszText keeps this form, which the
  // second debug line then prints.
  swprintf(pszText, 16, u"%08X", dwValue);
  SetDlgItemTextW(hwnd, nEdit, pszText);
}

// Writes the address and then the sub-address before the data step. A write sends the data as both
// value and readback; a read fetches the readback, which is 0 if the request fails. All three
// edits are then rewritten in eight-digit hex, and both forms are logged.
void OnSerialBusAccess(HWND hwnd, BOOL bWrite) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  WCHAR szSlave[16], szSub[16], szData[16];
  DWORD nSlave = ReadHexEdit(hwnd, IDC_DEBUG_I2C_ADDRESS, szSlave);
  DWORD nSub = ReadHexEdit(hwnd, IDC_DEBUG_I2C_SUB, szSub);
  DWORD nData = ReadHexEdit(hwnd, IDC_DEBUG_I2C_DATA, szData);
  SetPropertyValue(p, PROP_DEBUG_I2C_ADDRESS, nSlave);
  SetPropertyValue(p, PROP_DEBUG_I2C_SUB, nSub);
  if (bWrite) {
    SetPropertyValue(p, PROP_DEBUG_I2C_VALUE, nData);
    SetPropertyValue(p, PROP_DEBUG_I2C_DATA, nData);
  } else {
    nData = GetPropertyValue(p, PROP_DEBUG_I2C_DATA);
  }
  WriteHexEdit(hwnd, IDC_DEBUG_I2C_ADDRESS, nSlave, szSlave);
  WriteHexEdit(hwnd, IDC_DEBUG_I2C_SUB, nSub, szSub);
  WriteHexEdit(hwnd, IDC_DEBUG_I2C_DATA, nData, szData);
  LPCWSTR pszOperation = bWrite ? u"I2C_WRITE" : u"I2C_READ";
  DebugOutput(u"%ls : nSlave : %d, nSub : %d, nData : %d", pszOperation, nSlave, nSub, nData);
  DebugOutput(u"%ls : szSlave : %ls, szSub : %ls, szData : %ls", pszOperation, szSlave, szSub, szData);
}

// Same order for registers: the index first, then the value and readback on a write, or a readback
// get on a read. Both edits are then rewritten in hex.
void OnRegisterAccess(HWND hwnd, BOOL bWrite) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  WCHAR szIndex[16], szValue[16];
  DWORD nIndex = ReadHexEdit(hwnd, IDC_DEBUG_REG_INDEX, szIndex);
  DWORD nValue = ReadHexEdit(hwnd, IDC_DEBUG_REG_VALUE, szValue);
  SetPropertyValue(p, PROP_DEBUG_REG_INDEX, nIndex);
  if (bWrite) {
    SetPropertyValue(p, PROP_DEBUG_REG_VALUE, nValue);
    SetPropertyValue(p, PROP_DEBUG_REG_DATA, nValue);
  } else {
    nValue = GetPropertyValue(p, PROP_DEBUG_REG_DATA);
  }
  WriteHexEdit(hwnd, IDC_DEBUG_REG_INDEX, nIndex, szIndex);
  WriteHexEdit(hwnd, IDC_DEBUG_REG_VALUE, nValue, szValue);
  LPCWSTR pszOperation = bWrite ? u"REG_WRITE" : u"REG_READ";
  DebugOutput(u"%ls : nIndex : %d, nValue : %d", pszOperation, nIndex, nValue);
  DebugOutput(u"%ls : szIndex : %ls, szValue : %ls", pszOperation, szIndex, szValue);
}

// Returns FALSE when the id is in neither table; the caller ignores the result.
BOOL OnTableAction(HWND hwnd, int nId) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  for (const ControlAction& action : kRadioActions) {
    if (action.nControlId != nId) continue;
    SetPropertyValue(p, action.nPropertyId, action.dwValue);
    return TRUE;
  }
  for (const ControlAction& action : kCheckActions) {
    if (action.nControlId != nId) continue;
    // A check box writes its current state rather than its row's dwValue.
    SetPropertyValue(p, action.nPropertyId, IsDlgButtonChecked(hwnd, nId) == BST_CHECKED ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

// Acts only on a selection change in the special camera list and on button clicks; every other
// notification returns at the BN_CLICKED test.
void OnDeviceCommand(HWND hwnd, int nId, int nCode) {
  if (nCode == CBN_SELCHANGE && nId == IDC_SPECIAL_CAMERA_LIST) {
    // CB_ERR, when nothing is selected, becomes 0xFFFFFFFF and is sent as is.
    DWORD nIndex = static_cast<DWORD>(SendDlgItemMessageW(hwnd, nId, CB_GETCURSEL, 0, 0));
    SetPropertyValue(PageCustomProperty(hwnd), PROP_SPECIAL_CAMERA, nIndex);
    return;
  }
  if (nCode != BN_CLICKED) return;
  // Tested before the video-input range, so the fourth input takes the VGA path and not
  // OnVideoInputClicked.
  if (nId == IDC_VIDEO_INPUT_4) {
    OnVgaInputClicked(hwnd);
  } else if (nId >= IDC_VIDEO_INPUT_1 && nId <= IDC_VIDEO_INPUT_AUTO) {
    OnVideoInputClicked(hwnd, nId);
  } else if (nId == IDC_CROP_SET) {
    OnCropSet(hwnd);
  } else if (nId == IDC_VBI_LINES_SET) {
    // Sent as typed, in unsigned decimal, and as 0 when the text is not a number.
    SetPropertyValue(PageCustomProperty(hwnd), PROP_VBI_LINES, GetDlgItemInt(hwnd, IDC_VBI_LINES, nullptr, FALSE));
  } else if (nId == IDC_DEBUG_I2C_READ || nId == IDC_DEBUG_I2C_WRITE) {
    OnSerialBusAccess(hwnd, nId == IDC_DEBUG_I2C_WRITE);
  } else if (nId == IDC_DEBUG_REG_READ || nId == IDC_DEBUG_REG_WRITE) {
    OnRegisterAccess(hwnd, nId == IDC_DEBUG_REG_WRITE);
  } else {
    OnTableAction(hwnd, nId);
  }
}

}  // namespace

// Also called from the relabel tick with g_nCurrentLanguage.
void RelabelDevicePage(HWND hwnd, LANGID nLanguage) {
  RelabelPage(hwnd, kDeviceCaptions, ARRAY_COUNT(kDeviceCaptions), nLanguage);
}

// Returns TRUE for every message it handles, including timer ticks and scrolls it ignores.
// WM_MOUSEWHEEL returns whether a crop edit took the turn.
INT_PTR CALLBACK DevicePageProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDevicePage(hwnd);
      return FALSE;  // the focus was set
    case WM_TIMER:
      // The relabel timer is killed before its work, so it fires only once.
      if (wParam == DEVICE_TIMER_RELABEL) {
        KillTimer(hwnd, DEVICE_TIMER_RELABEL);
        RelabelDevicePage(hwnd, g_nCurrentLanguage);
        AddDevicePageTooltips(hwnd);
      } else if (wParam == DEVICE_TIMER_SETTINGS) {
        // Runs every second for as long as the page exists.
        TakeDevicePageSettings(hwnd);
      }
      return TRUE;
    case WM_COMMAND:
      OnDeviceCommand(hwnd, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // Only the volume slider's scrolls are acted on; other horizontal scrollers are still
      // reported as handled.
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd, IDC_VOLUME_SLIDER)) OnVolumeScrolled(hwnd, LOWORD(wParam));
      return TRUE;
    case WM_MOUSEWHEEL:
      return OnMouseWheel(hwnd, wParam);
    case WM_HOTKEY:
      // Shows the debug panel; a second Ctrl+D only shows it again.
      if (wParam == DEVICE_HOTKEY_DEBUG) ShowControls(hwnd, kDebugControls, ARRAY_COUNT(kDebugControls), TRUE);
      return TRUE;
    // Undoes init by killing both timers and the hot key. Killing the relabel timer again after
    // its tick does no harm.
    case WM_DESTROY:
      KillTimer(hwnd, DEVICE_TIMER_RELABEL);
      KillTimer(hwnd, DEVICE_TIMER_SETTINGS);
      UnregisterHotKey(hwnd, DEVICE_HOTKEY_DEBUG);
      return TRUE;
    default:
      return FALSE;
  }
}
