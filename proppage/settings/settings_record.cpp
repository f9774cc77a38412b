/*
 * Holds the settings record: the key table, which gives each slot's INI section and key, the text
 * a load falls back on when the key is missing, and the value the record starts with. Alongside it
 * is the LONG array g_nSettings, indexed in step with the table. The settings file writes every
 * slot and reads back only slots that have a load default. The pages copy their controls into the
 * array and apply it back after a load.
 */
#include "proppage/settings/settings_record.h"

// These are the section names; the encoder one is shared with the settings file, which writes the
// OSD path under it.
#define VIDEO_DEVICE u"VideoDevice"
#define RECEIVER u"HardwareReceiver"
#define DRIVER u"AdvancedDriver"
#define ENCODER SETTINGS_SECTION_ENCODER

// Row i describes g_nSettings[i], so rows must stay in SettingIndex order. A null load default
// marks a slot that is written but never read on load. The load default and the start value can
// differ: PostAverageFramerate loads as 0 when absent but starts at 30, and OsdPictureTrans loads
// as 1 but starts at 0.
const SettingKey g_SettingKeys[SETTING_COUNT] = {
    {VIDEO_DEVICE, u"ScaleType", u"0", 0},
    {VIDEO_DEVICE, u"MirrorVertical", u"0", 0},
    {VIDEO_DEVICE, u"MirrorHorizontal", u"0", 0},
    {VIDEO_DEVICE, u"CropXPosition", u"0", 0},
    {VIDEO_DEVICE, u"CropYPosition", u"0", 0},
    {VIDEO_DEVICE, u"CropHorizontalWidth", u"0", 0},
    {VIDEO_DEVICE, u"CropVerticalHeight", u"0", 0},
    {VIDEO_DEVICE, u"AudioVolume", u"128", 0},
    {VIDEO_DEVICE, u"DataTransferPipe", u"0", 0},
    {VIDEO_DEVICE, u"VbiLinesSupport", u"0", 0},
    {VIDEO_DEVICE, u"VbiLines", u"0", 0},

    {RECEIVER, u"HdmiDviEQ", u"1", 1},
    {RECEIVER, u"HdmiDviBandwidth", u"1", 1},
    {RECEIVER, u"VideoOffsetX", nullptr, 0},
    {RECEIVER, u"VideoOffsetY", nullptr, 0},
    {RECEIVER, u"CustomizedHdmiDvi", u"0", 0},
    {RECEIVER, u"CustomizedHdmiDviNum", u"0", 0},
    {RECEIVER, u"CustomizedActivePixelHorizontal", u"0", 0},
    {RECEIVER, u"CustomizedActivePixelVertical", u"0", 0},
    {RECEIVER, u"CustomizedFrontPorchHorizontal", u"0", 0},
    {RECEIVER, u"CustomizedFrontPorchVertical", u"0", 0},
    {RECEIVER, u"CustomizedSyncWidthHorizontal", u"0", 0},
    {RECEIVER, u"CustomizedSyncWidthVertical", u"0", 0},
    {RECEIVER, u"CustomizedTotalPixelsHorizontal", u"0", 0},
    {RECEIVER, u"CustomizedTotalPixelsVertical", u"0", 0},
    {RECEIVER, u"CustomizedPolarityHorizontal", u"0", 0},
    {RECEIVER, u"CustomizedPolarityVertical", u"0", 0},
    {RECEIVER, u"CustomizedRefreshRate", u"0", 0},
    {RECEIVER, u"OutputColorRange", u"0", 0},
    {RECEIVER, u"AutoPhase", u"0", 0},
    {RECEIVER, u"AutoPhaseValue", u"40", 40},
    {RECEIVER, u"VideoSourceMedical", nullptr, 0},
    {RECEIVER, u"HotPlug", nullptr, 0},
    {RECEIVER, u"HVSyncDelay", nullptr, 0},

    {DRIVER, u"AutoResolutionScaling", u"0", 0},
    {DRIVER, u"FrameRateAdjustment", u"0", 0},
    {DRIVER, u"SingleResolutionOutput", u"0", 0},
    {DRIVER, u"CustomizedResolutionOutput", u"0", 0},
    {DRIVER, u"CustomizedResolutionOutputWidth", u"1920", 1920},
    {DRIVER, u"CustomizedResolutionOutputHeight", u"1080", 1080},
    {DRIVER, u"MaximalResolutionSupport", u"0", 0},
    {DRIVER, u"MaximalResolutionSupportWidth", u"0", 0},
    {DRIVER, u"MaximalResolutionSupportHeight", u"0", 0},
    {DRIVER, u"BlackingBoundaryRemoved", u"0", 0},
    {DRIVER, u"720PixelsOutput", u"0", 0},
    {DRIVER, u"SkypeSupport", u"0", 0},
    {DRIVER, u"EnableDirectDMA", u"0", 0},
    {DRIVER, u"EnableH264SubEncoder", u"0", 0},
    {DRIVER, u"EnableNativeYuv422Capture", u"0", 0},
    {DRIVER, u"AudioBufferSizeAdjustment", u"0", 0},
    {DRIVER, u"AudioBufferSizeAdjustmentValue", u"8192", 8192},
    {DRIVER, u"PrintDebugInfo", u"0", 0},
    {DRIVER, u"Rgb24Rgb32ColorRange", u"0", 0},

    {ENCODER, u"PostResolutionWidth", u"1920", 1920},
    {ENCODER, u"PostResolutionHeight", u"1080", 1080},
    {ENCODER, u"PostSkipFramerate", u"0", 0},
    {ENCODER, u"PostAverageFramerate", u"0", 30},
    {ENCODER, u"Profile", u"2", 2},
    {ENCODER, u"Level", u"41", 41},
    {ENCODER, u"Bframes", u"0", 0},
    {ENCODER, u"Entropy", u"1", 1},
    {ENCODER, u"OutputMode", u"0", 0},
    {ENCODER, u"OutputQuality", u"0", 0},
    {ENCODER, u"OutputBitrate", u"0", 0},
    {ENCODER, u"OutputMaxBitrate", u"0", 0},
    {ENCODER, u"OutputMinBitrate", u"0", 0},
    {ENCODER, u"OutputGOP", u"0", 0},
    {ENCODER, u"OutputAspectRatioX", u"0", 0},
    {ENCODER, u"OutputAspectRatioY", u"0", 0},
    {ENCODER, u"ForceKeyFrame", u"0", 0},
    {ENCODER, u"CroppingAreaX", u"0", 0},
    {ENCODER, u"CroppingAreaY", u"0", 0},
    {ENCODER, u"CroppingAreaW", u"0", 0},
    {ENCODER, u"CroppingAreaH", u"0", 0},
    {ENCODER, u"OsdFunction", u"0", 0},
    {ENCODER, u"OsdPictureI", u"0", 0},
    {ENCODER, u"OsdPictureX", u"0", 0},
    {ENCODER, u"OsdPictureY", u"0", 0},
    {ENCODER, u"OsdPictureTrans", u"1", 0},
};

// Zero until the constructor of g_StartValues fills it.
LONG g_nSettings[SETTING_COUNT];

namespace {
// The record starts at the table's start values when the component is loaded.
struct StartValues {
  // The key table holds only constants, so it is ready before this runs during the module's
  // dynamic initialization.
  StartValues() {
    for (int i = 0; i < SETTING_COUNT; ++i) g_nSettings[i] = g_SettingKeys[i].nStart;
  }
} g_StartValues;
}  // namespace

// Empty until a load or the encoder page fills it; a load whose file lacks the key empties it
// again.
WCHAR g_szOsdPicturePath[MAX_PATH] = u"";
