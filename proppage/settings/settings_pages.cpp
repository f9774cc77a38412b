// Where each key of the settings record lives on the pages: copied from the controls once a
// second, and applied back (with the properties that follow them) after a load.
#include <commctrl.h>

#include "proppage/client/property_access.h"
#include "proppage/client/property_ids.h"
#include "proppage/pages/page_state.h"
#include "proppage/resource.h"
#include "proppage/settings/settings_controls.h"
#include "proppage/settings/settings_file.h"
#include "proppage/settings/settings_pages.h"

// Counts elements of a true array only; a pointer would give a wrong count.
#define ARRAY_COUNT(a) (static_cast<int>(sizeof(a) / sizeof((a)[0])))

// The load's bound for the bit rates: 6,000,000,000 wrapped to 32 bits, kept as files and tools
// written against it expect (the page's own buttons stop at 600000000).
#define LOADED_BITRATE_MAX 1705032704u
// Quality and GOP loads are bounded the same way, at 10000 and 255.
#define LOADED_QUALITY_MAX 10000u
#define LOADED_GOP_MAX 255u

namespace {

// Pairs a control id with the record slot it feeds and is fed from.
struct ControlSetting {
  int nControlId;
  SettingIndex nIndex;
};

const int kScaleRadios[] = {IDC_SCALE_STRETCH, IDC_SCALE_FIT, IDC_SCALE_FILL};
// The pipe, EQ and bandwidth groups are built by offset, so they rely on their buttons having
// consecutive resource ids between the named ends.
const int kPipeRadios[] = {IDC_PIPE_AUTO, IDC_PIPE_AUTO + 1, IDC_PIPE_AUTO + 2};
const int kEqRadios[] = {IDC_EQ_2M, IDC_EQ_2M + 1, IDC_EQ_20M};
const int kBandwidthRadios[] = {IDC_BANDWIDTH_50,     IDC_BANDWIDTH_50 + 1, IDC_BANDWIDTH_50 + 2,
                                IDC_BANDWIDTH_50 + 3, IDC_BANDWIDTH_50 + 4, IDC_BANDWIDTH_175};
const int kColorRangeRadios[] = {IDC_COLOR_BYPASS, IDC_COLOR_SHRINK, IDC_COLOR_EXPAND};
const int kSyncDelayRadios[] = {IDC_SYNC_DELAY_GPIO_HIGH, IDC_SYNC_DELAY_FIELD, IDC_SYNC_DELAY_GPIO_LOW};
const int kRgbRangeRadios[] = {IDC_DRV_RGB_FULL_RANGE, IDC_DRV_RGB_LIMIT_RANGE};
const int kProfileRadios[] = {IDC_ENC_PROFILE_BASELINE, IDC_ENC_PROFILE_MAIN, IDC_ENC_PROFILE_HIGH};
const int kEntropyRadios[] = {IDC_ENC_ENTROPY_CAVLC, IDC_ENC_ENTROPY_CABAC};
const int kModeRadios[] = {IDC_ENC_MODE_VBR, IDC_ENC_MODE_CBR, IDC_ENC_MODE_ABR};
// OsdFunction 1 is "ENABLE", 0 "DISABLE".
const int kOsdRadios[] = {IDC_ENC_OSD_DISABLE, IDC_ENC_OSD_ENABLE};

// Edits of each page, walked by TakeEdits and ApplyEdits; the Take and Apply sides share one
// table, so a control cannot be read from one slot and written to another.
const ControlSetting kDeviceEdits[] = {
    {IDC_CROP_X, SET_CROP_X}, {IDC_CROP_Y, SET_CROP_Y}, {IDC_CROP_W, SET_CROP_W}, {IDC_CROP_H, SET_CROP_H}};

const ControlSetting kReceiverEdits[] = {
    {IDC_TIMING_ACTIVE_H, SET_ACTIVE_PIXEL_H},     {IDC_TIMING_ACTIVE_V, SET_ACTIVE_PIXEL_V},
    {IDC_TIMING_FRONT_PORCH_H, SET_FRONT_PORCH_H}, {IDC_TIMING_FRONT_PORCH_V, SET_FRONT_PORCH_V},
    {IDC_TIMING_SYNC_WIDTH_H, SET_SYNC_WIDTH_H},   {IDC_TIMING_SYNC_WIDTH_V, SET_SYNC_WIDTH_V},
    {IDC_TIMING_TOTAL_H, SET_TOTAL_PIXELS_H},      {IDC_TIMING_TOTAL_V, SET_TOTAL_PIXELS_V},
    {IDC_TIMING_REFRESH_RATE, SET_REFRESH_RATE},
};

// Check boxes of the driver page, each stored as 1 or 0, in the same order both ways.
const ControlSetting kDriverBoxes[] = {
    {IDC_DRV_AUTO_RESOLUTION, SET_AUTO_RESOLUTION_SCALING},
    {IDC_DRV_FRAME_RATE_ADJUST, SET_FRAME_RATE_ADJUSTMENT},
    {IDC_DRV_SINGLE_RESOLUTION, SET_SINGLE_RESOLUTION_OUTPUT},
    {IDC_DRV_CUSTOM_RESOLUTION, SET_CUSTOMIZED_RESOLUTION_OUTPUT},
    {IDC_DRV_MAXIMAL_RESOLUTION, SET_MAXIMAL_RESOLUTION_SUPPORT},
    {IDC_DRV_BLACKING_REMOVED, SET_BLACKING_BOUNDARY_REMOVED},
    {IDC_DRV_720_OUTPUT, SET_720_PIXELS_OUTPUT},
    {IDC_DRV_SKYPE, SET_SKYPE_SUPPORT},
    {IDC_DRV_DIRECT_DMA, SET_ENABLE_DIRECT_DMA},
    {IDC_DRV_SUB_ENCODER, SET_ENABLE_H264_SUB_ENCODER},
    {IDC_DRV_NATIVE_YUV422, SET_ENABLE_NATIVE_YUV422},
    {IDC_DRV_AUDIO_BUFFER_ADJUST, SET_AUDIO_BUFFER_ADJUSTMENT},
    {IDC_DRV_PRINT_DEBUG, SET_PRINT_DEBUG_INFO},
};

const ControlSetting kDriverEdits[] = {
    {IDC_DRV_CUSTOM_WIDTH, SET_CUSTOMIZED_RESOLUTION_WIDTH},
    {IDC_DRV_CUSTOM_HEIGHT, SET_CUSTOMIZED_RESOLUTION_HEIGHT},
    {IDC_DRV_MAXIMAL_WIDTH, SET_MAXIMAL_RESOLUTION_WIDTH},
    {IDC_DRV_MAXIMAL_HEIGHT, SET_MAXIMAL_RESOLUTION_HEIGHT},
    {IDC_DRV_AUDIO_BUFFER_SIZE, SET_AUDIO_BUFFER_SIZE},
};

const ControlSetting kEncoderEdits[] = {
    {IDC_ENC_WIDTH, SET_POST_WIDTH},           {IDC_ENC_HEIGHT, SET_POST_HEIGHT},
    {IDC_ENC_SKIP, SET_POST_SKIP_FRAMERATE},   {IDC_ENC_AVG_FPS, SET_POST_AVERAGE_FRAMERATE},
    {IDC_ENC_LEVEL, SET_LEVEL},                {IDC_ENC_BFRAMES, SET_BFRAMES},
    {IDC_ENC_QUALITY, SET_OUTPUT_QUALITY},     {IDC_ENC_BITRATE, SET_OUTPUT_BITRATE},
    {IDC_ENC_MAX_BITRATE, SET_OUTPUT_MAX_BITRATE}, {IDC_ENC_MIN_BITRATE, SET_OUTPUT_MIN_BITRATE},
    {IDC_ENC_GOP, SET_OUTPUT_GOP},             {IDC_ENC_ASPECT_X, SET_ASPECT_RATIO_X},
    {IDC_ENC_ASPECT_Y, SET_ASPECT_RATIO_Y},    {IDC_ENC_CROP_X, SET_ENCODER_CROP_X},
    {IDC_ENC_CROP_Y, SET_ENCODER_CROP_Y},      {IDC_ENC_CROP_W, SET_ENCODER_CROP_W},
    {IDC_ENC_CROP_H, SET_ENCODER_CROP_H},      {IDC_ENC_OSD_I, SET_OSD_I},
    {IDC_ENC_OSD_X, SET_OSD_X},                {IDC_ENC_OSD_Y, SET_OSD_Y},
    {IDC_ENC_OSD_TRANS, SET_OSD_TRANS},
};

void TakeEdits(HWND hPage, const ControlSetting* pEdits, int nEdits) {
  for (int i = 0; i < nEdits; ++i) TakeEdit(hPage, pEdits[i].nControlId, pEdits[i].nIndex);
}

void ApplyEdits(HWND hPage, const ControlSetting* pEdits, int nEdits) {
  for (int i = 0; i < nEdits; ++i) ApplyEdit(hPage, pEdits[i].nControlId, pEdits[i].nIndex);
}

// Reinterprets the signed record value: -1 becomes 0xFFFFFFFF when passed as a property value.
DWORD Setting(SettingIndex nIndex) { return static_cast<DWORD>(g_nSettings[nIndex]); }

// A loaded value reaches the driver only within its bound; the comparison is unsigned, so a
// negative number in the file is not sent.
void SetLoadedValue(ICustomProperty* p, ULONG nPropertyId, SettingIndex nIndex, DWORD dwMaximum) {
  // With LOADED_GOP_MAX, a GOP of 30 is sent and nothing is sent for 300.
  if (Setting(nIndex) <= dwMaximum) SetPropertyValue(p, nPropertyId, Setting(nIndex));
}

}  // namespace

// Scale has three buttons, so it stores 0 to 2, and 0 when none is checked; the volume comes from
// the label beside the slider, not from the slider itself.
void TakeDevicePageSettings(HWND hwnd) {
  TakeRadio(hwnd, kScaleRadios, ARRAY_COUNT(kScaleRadios), SET_SCALE_TYPE, TRUE);
  TakeCheck(hwnd, IDC_MIRROR_VERTICAL, SET_MIRROR_VERTICAL);
  TakeCheck(hwnd, IDC_MIRROR_HORIZONTAL, SET_MIRROR_HORIZONTAL);
  TakeEdits(hwnd, kDeviceEdits, ARRAY_COUNT(kDeviceEdits));
  TakeLabelNumber(hwnd, IDC_VOLUME_LABEL, SET_AUDIO_VOLUME);
}

void TakeReceiverPageSettings(HWND hwnd) {
  // The page's property object, used only for the two offsets below.
  ICustomProperty* p = PageCustomProperty(hwnd);
  TakeRadio(hwnd, kEqRadios, ARRAY_COUNT(kEqRadios), SET_HDMI_DVI_EQ, TRUE);
  TakeRadio(hwnd, kBandwidthRadios, ARRAY_COUNT(kBandwidthRadios), SET_HDMI_DVI_BANDWIDTH, TRUE);
  // The offsets are read from the driver each time rather than from a control, and their keys have
  // no load default, so a load never reads them back.
  g_nSettings[SET_VIDEO_OFFSET_X] = static_cast<LONG>(GetPropertyValue(p, PROP_OFFSET_X));
  g_nSettings[SET_VIDEO_OFFSET_Y] = static_cast<LONG>(GetPropertyValue(p, PROP_OFFSET_Y));
  // 1 only when the VGA button is checked and the HDMI one is not; any other combination stores 0.
  g_nSettings[SET_CUSTOMIZED_HDMI_DVI] = IsDlgButtonChecked(hwnd, IDC_TIMING_VGA) == BST_CHECKED &&
                                                 IsDlgButtonChecked(hwnd, IDC_TIMING_HDMI) != BST_CHECKED
                                             ? 1
                                             : 0;
  // The combo box's selected index; with nothing selected CB_GETCURSEL returns CB_ERR, which is
  // stored as -1.
  g_nSettings[SET_CUSTOMIZED_HDMI_DVI_NUM] =
      static_cast<LONG>(SendDlgItemMessageW(hwnd, IDC_TIMING_NUMBER, CB_GETCURSEL, 0, 0));
  TakeEdits(hwnd, kReceiverEdits, ARRAY_COUNT(kReceiverEdits));
  TakeRadio(hwnd, kColorRangeRadios, ARRAY_COUNT(kColorRangeRadios), SET_OUTPUT_COLOR_RANGE, TRUE);
  TakeCheck(hwnd, IDC_AUTO_PHASE, SET_AUTO_PHASE);
  // Like the volume, the phase comes from its label's text.
  TakeLabelNumber(hwnd, IDC_PHASE_LABEL, SET_AUTO_PHASE_VALUE);
  TakeCheck(hwnd, IDC_MEDICAL, SET_VIDEO_SOURCE_MEDICAL);
  TakeCheck(hwnd, IDC_HOT_PLUG_ON, SET_HOT_PLUG);
  TakeRadio(hwnd, kSyncDelayRadios, ARRAY_COUNT(kSyncDelayRadios), SET_HV_SYNC_DELAY, TRUE);
}

void TakeDriverPageSettings(HWND hwnd) {
  for (const ControlSetting& box : kDriverBoxes) TakeCheck(hwnd, box.nControlId, box.nIndex);
  TakeEdits(hwnd, kDriverEdits, ARRAY_COUNT(kDriverEdits));
  // The RGB range is taken as the state of the limited-range button alone, which matches that
  // button's index 1 in kRgbRangeRadios when the setting is applied.
  TakeCheck(hwnd, IDC_DRV_RGB_LIMIT_RANGE, SET_RGB_COLOR_RANGE);
}

void TakeEncoderPageSettings(HWND hwnd) {
  TakeEdits(hwnd, kEncoderEdits, ARRAY_COUNT(kEncoderEdits));
  // The encoder radio groups pass FALSE, so a group with nothing checked keeps the loaded or
  // earlier value instead of resetting to 0.
  TakeRadio(hwnd, kProfileRadios, ARRAY_COUNT(kProfileRadios), SET_PROFILE, FALSE);
  TakeRadio(hwnd, kEntropyRadios, ARRAY_COUNT(kEntropyRadios), SET_ENTROPY, FALSE);
  TakeRadio(hwnd, kModeRadios, ARRAY_COUNT(kModeRadios), SET_OUTPUT_MODE, FALSE);
  TakeRadio(hwnd, kOsdRadios, ARRAY_COUNT(kOsdRadios), SET_OSD_FUNCTION, FALSE);
  // "FROCE" is a push button: never checked.
  g_nSettings[SET_FORCE_KEY_FRAME] = IsDlgButtonChecked(hwnd, IDC_ENC_KEY_FRAME) == BST_CHECKED ? 1 : 0;
  // The OSD picture path is text, kept outside the numeric record and written under the encoder
  // section by the settings file.
  GetDlgItemTextW(hwnd, IDC_ENC_OSD_PATH, g_szOsdPicturePath, MAX_PATH);
}

// Each control is set from the record, and for scale, both mirrors and volume the value is also
// sent to the driver. The pipe and VBI controls are set here but are not taken back by
// TakeDevicePageSettings.
void ApplyDevicePageSettings(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  ApplyRadio(hwnd, kScaleRadios, ARRAY_COUNT(kScaleRadios), SET_SCALE_TYPE);
  SetPropertyValue(p, PROP_SCALE_TYPE, Setting(SET_SCALE_TYPE));
  ApplyCheck(hwnd, IDC_MIRROR_VERTICAL, SET_MIRROR_VERTICAL);
  SetPropertyValue(p, PROP_VERTICAL_MIRROR, Setting(SET_MIRROR_VERTICAL));
  ApplyCheck(hwnd, IDC_MIRROR_HORIZONTAL, SET_MIRROR_HORIZONTAL);
  SetPropertyValue(p, PROP_HORIZONTAL_MIRROR, Setting(SET_MIRROR_HORIZONTAL));
  ApplyEdits(hwnd, kDeviceEdits, ARRAY_COUNT(kDeviceEdits));
  // The volume number goes to the label as text and to the slider as its position, so both show
  // the loaded value.
  ApplyEdit(hwnd, IDC_VOLUME_LABEL, SET_AUDIO_VOLUME);
  SendDlgItemMessageW(hwnd, IDC_VOLUME_SLIDER, TBM_SETPOS, TRUE, g_nSettings[SET_AUDIO_VOLUME]);
  SetPropertyValue(p, PROP_AUDIO_VOLUME, Setting(SET_AUDIO_VOLUME));
  ApplyRadio(hwnd, kPipeRadios, ARRAY_COUNT(kPipeRadios), SET_DATA_TRANSFER_PIPE);
  ApplyCheck(hwnd, IDC_VBI_LINES_ENABLE, SET_VBI_LINES_SUPPORT);
  ApplyEdit(hwnd, IDC_VBI_LINES, SET_VBI_LINES);
}

// Only four of the driver settings are sent to the driver here; the rest change just the controls.
void ApplyDriverPageSettings(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  for (const ControlSetting& box : kDriverBoxes) ApplyCheck(hwnd, box.nControlId, box.nIndex);
  ApplyEdits(hwnd, kDriverEdits, ARRAY_COUNT(kDriverEdits));
  ApplyRadio(hwnd, kRgbRangeRadios, ARRAY_COUNT(kRgbRangeRadios), SET_RGB_COLOR_RANGE);
  SetPropertyValue(p, PROP_AUTO_RESOLUTION, Setting(SET_AUTO_RESOLUTION_SCALING));
  SetPropertyValue(p, PROP_FRAME_RATE_ADJUST, Setting(SET_FRAME_RATE_ADJUSTMENT));
  SetPropertyValue(p, PROP_PRINT_DEBUG, Setting(SET_PRINT_DEBUG_INFO));
  SetPropertyValue(p, PROP_RGB_COLOR_RANGE, Setting(SET_RGB_COLOR_RANGE));
}

void ApplyEncoderPageSettings(HWND hwnd) {
  ICustomProperty* p = PageCustomProperty(hwnd);
  ApplyEdits(hwnd, kEncoderEdits, ARRAY_COUNT(kEncoderEdits));
  // The post resolution goes out only when both halves fit their 12 bits, as from the page.
  DWORD dwWidth = Setting(SET_POST_WIDTH), dwHeight = Setting(SET_POST_HEIGHT);
  if (dwWidth != 0 && dwHeight != 0) {
    // Width 1920 and height 1080 pack to 1920*4096+1080 = 7865400; a width of 5000 exceeds 0xFFF,
    // so nothing is sent.
    if (dwWidth <= 0xFFF && dwHeight <= 0xFFF) SetPropertyValue(p, PROP_ENC_RESOLUTION, (dwWidth << 12) + dwHeight);
    // The edits then show what the driver holds, read back and unpacked, so a rejected size is
    // replaced by the current one; a zero half shows both as 0.
    DWORD dwKept = GetPropertyValue(p, PROP_ENC_RESOLUTION);
    DWORD dwKeptWidth = (dwKept >> 12) & 0xFFF, dwKeptHeight = dwKept & 0xFFF;
    if (dwKeptWidth == 0 || dwKeptHeight == 0) dwKeptWidth = dwKeptHeight = 0;
    SetDlgItemInt(hwnd, IDC_ENC_WIDTH, dwKeptWidth, FALSE);
    SetDlgItemInt(hwnd, IDC_ENC_HEIGHT, dwKeptHeight, FALSE);
  }
  ApplyRadio(hwnd, kProfileRadios, ARRAY_COUNT(kProfileRadios), SET_PROFILE);
  // Only index 0, the baseline button, sends a profile, as value 1; the other profiles leave the
  // property alone.
  if (g_nSettings[SET_PROFILE] == 0) SetPropertyValue(p, PROP_ENC_PROFILE, 1);
  // Level goes out only from 1 to 41, the table's default being 41.
  if (g_nSettings[SET_LEVEL] >= 1 && g_nSettings[SET_LEVEL] <= 41) SetPropertyValue(p, PROP_ENC_LEVEL, Setting(SET_LEVEL));
  ApplyRadio(hwnd, kEntropyRadios, ARRAY_COUNT(kEntropyRadios), SET_ENTROPY);
  // Entropy is sent one above its index: CAVLC 0 becomes 1 and CABAC 1 becomes 2. The output mode
  // below goes out as its index unchanged.
  SetPropertyValue(p, PROP_ENC_ENTROPY, Setting(SET_ENTROPY) + 1);
  ApplyRadio(hwnd, kModeRadios, ARRAY_COUNT(kModeRadios), SET_OUTPUT_MODE);
  SetPropertyValue(p, PROP_ENC_BITRATE_MODE, Setting(SET_OUTPUT_MODE));
  SetLoadedValue(p, PROP_ENC_QUALITY, SET_OUTPUT_QUALITY, LOADED_QUALITY_MAX);
  SetLoadedValue(p, PROP_ENC_BITRATE, SET_OUTPUT_BITRATE, LOADED_BITRATE_MAX);
  SetLoadedValue(p, PROP_ENC_MAX_BITRATE, SET_OUTPUT_MAX_BITRATE, LOADED_BITRATE_MAX);
  SetLoadedValue(p, PROP_ENC_MIN_BITRATE, SET_OUTPUT_MIN_BITRATE, LOADED_BITRATE_MAX);
  SetLoadedValue(p, PROP_ENC_GOP, SET_OUTPUT_GOP, LOADED_GOP_MAX);
  // The key-frame value is sent as loaded, without a bound.
  SetPropertyValue(p, PROP_ENC_KEY_FRAME, Setting(SET_FORCE_KEY_FRAME));
  ApplyRadio(hwnd, kOsdRadios, ARRAY_COUNT(kOsdRadios), SET_OSD_FUNCTION);
  // The OSD radio is set but not sent, and the path only fills its edit.
  SetDlgItemTextW(hwnd, IDC_ENC_OSD_PATH, g_szOsdPicturePath);
}
