// The custom property ids the pages use, looked up by name in the shared contract at compile time:
// a name the driver's table does not carry does not build.
#pragma once

#include <cstddef>
#include <string_view>

#include "shared/custom_property_contract.h"

namespace cfgpage {

// Walks the table by index: the undefined-behaviour sanitizer's null checks on a pointer into the
// table are not constant expressions for the compiler, an array element is.
consteval unsigned long ContractId(const char* name) {
  // A linear search in table order, so with duplicate names the first entry wins. It runs only at
  // compile time, since consteval forbids calls at run time.
  for (std::size_t i = 0; i < custom_property::kPropertyCount; ++i) {
    if (std::string_view(name) == custom_property::kProperties[i].Name) return custom_property::kProperties[i].Id;
  }
  // Reaching a throw during a consteval evaluation is not a constant expression. An unknown name
  // therefore stops the build at its CP_ID use instead of yielding an id.
  throw "not a property of the custom set";
}

}  // namespace cfgpage

// Stringizes the bare token, so CP_ID(CustomDeviceBusNoProperty) looks up the text
// "CustomDeviceBusNoProperty". The argument must be spelled exactly as the contract's Name.
#define CP_ID(name) (cfgpage::ContractId(#name))

// Board and page.
#define PROP_SERIAL_NO CP_ID(CustomDeviceSerialNoProperty)                    // 0
// The trailing numbers are notes only. The value comes from the contract table, so if the contract
// renumbers a property these macros follow it and the notes go stale.
#define PROP_BUS_NO CP_ID(CustomDeviceBusNoProperty)                          // 2
#define PROP_FIRMWARE_VERSION CP_ID(CustomSiliconTunerTypeProperty)           // 6
// The device page treats this as a bit field and offers microphone inputs only when its low five
// bits are all set.
#define PROP_AUDIO_INPUT_CONFIG CP_ID(CustomDeviceAudioInputConfigProperty)   // 9
// Written as 0, 1 or 2 by the pipe radios.
#define PROP_PIPE_SELECT CP_ID(CustomMunaulUsbPipeSelectProperty)             // 10
#define PROP_MASTER_NO CP_ID(CustomDeviceMasterNoProperty)                    // 14
#define PROP_UI_MODE CP_ID(CustomSoftwareUIProperty)                          // 18
#define PROP_UI_LANGUAGE CP_ID(CustomSoftwareUILanguageProperty)              // 19
// Video input and processing.
#define PROP_DEINTERLACE CP_ID(CustomAnalogVideoDeinterlaceTypeProperty)      // 200
// Read as an input index: the device page checks a radio for values 0 to 6, and its fourth-input
// handler writes 3.
#define PROP_VIDEO_INPUT CP_ID(AnalogCrossbarVideoInputProperty)              // 201
#define PROP_COPY_PROTECTION CP_ID(CustomAnalogVideoCopyProtStatusProperty)   // 202
#define PROP_FRAME_RATE CP_ID(CustomAnalogVideoFrameRateProperty)             // 208
#define PROP_RESOLUTION CP_ID(CustomAnalogVideoResolutionProperty)            // 210
// Values 0 to 3, one per denoise radio.
#define PROP_DENOISE CP_ID(CustomAnalogVideoDenoiseTypeProperty)              // 217
#define PROP_AUTO_PHASE CP_ID(CustomAnalogVideoAutoPhaseTypeProperty)         // 219
#define PROP_OFFSET_X CP_ID(CustomAnalogVideoOffsetXProperty)                 // 221
#define PROP_OFFSET_Y CP_ID(CustomAnalogVideoOffsetYProperty)                 // 222
#define PROP_INTERLACED CP_ID(CustomAnalogVideoInterleavedProperty)           // 223
// Values 0 to 4 from the video extend radios; a larger stored value checks the last radio.
#define PROP_VIDEO_EXTEND CP_ID(CustomAnalogVideoPinTopologyProperty)         // 226
#define PROP_SIGNAL_LOCK CP_ID(CustomAnalogVideoDecoderStatusProperty)        // 230
#define PROP_COLOR_RANGE CP_ID(CustomAnalogVideoColorRangeProperty)           // 231
// 1 selects automatic input scanning and outranks PROP_VIDEO_INPUT when the page opens. Any manual
// input pick writes 0 here first.
#define PROP_AUTO_INPUT CP_ID(AnalogCrossbarVideoInputAutoScanProperty)       // 232
// Each is a 0/1 switch written from a check box's state.
#define PROP_SOG CP_ID(CustomAnalogVideoSogProperty)                          // 234
#define PROP_DVI_YCBCR CP_ID(CustomAnalogVideoDviYCbCrProperty)               // 235
#define PROP_VBI_LINES_ENABLE CP_ID(CustomAnalogVideoVbiLinesEnableProperty)  // 236
// Written as the unsigned decimal number typed in the VBI lines edit.
#define PROP_VBI_LINES CP_ID(CustomAnalogVideoVbiLinesProperty)               // 237
#define PROP_INPUT_EQ CP_ID(CustomAnalogVideoInputEqProperty)                 // 240
#define PROP_FRAME_RATE_1001 CP_ID(CustomAnalogVideoFrameRate1001Property)    // 241
// 0 or 1 from the mirror check boxes.
#define PROP_VERTICAL_MIRROR CP_ID(CustomAnalogVideoVerticalMirrorProperty)   // 244
#define PROP_HORIZONTAL_MIRROR CP_ID(CustomAnalogVideoHorizontalMirrorProperty)  // 245
#define PROP_INPUT_BANDWIDTH CP_ID(CustomAnalogVideoInputBandwidthProperty)   // 248
// Kept between 0 and 255 by the page, which also pages it in steps of 4.
#define PROP_AUDIO_VOLUME CP_ID(CustomAnalogAudioVolumeProperty)              // 251
#define PROP_AUDIO_EXTEND CP_ID(CustomAnalogAudioPinTopologyProperty)         // 252
#define PROP_AUDIO_SAMPLE_RATE CP_ID(CustomAnalogAudioSampleFrequencyProperty)  // 253
// 0 to 4 from the audio input radios.
#define PROP_AUDIO_INPUT CP_ID(AnalogCrossbarAudioInputProperty)              // 255
// Written with the special camera list's selected index.
#define PROP_SPECIAL_CAMERA CP_ID(CustomSpecialCameraInputProperty)           // 270
#define PROP_SDI_STATUS CP_ID(CustomAnalogVideoSdiSingalStatusProperty)       // 271
#define PROP_FRAME_RATE_EX CP_ID(CustomAnalogVideoFrameRateExProperty)        // 274
// 0 is stretch, 1 is fit and 2 is fill, matching the three scale radios.
#define PROP_SCALE_TYPE CP_ID(CustomAnalogVideoScaleTypeProperty)             // 275
#define PROP_MEDICAL CP_ID(CustomCompanyMedicalProperty)                      // 276
#define PROP_HOT_PLUG CP_ID(CustomAnalogVideoHotPlugEnableProperty)           // 277
// Counters and signal description.
#define PROP_PREVIEW_FRAMES CP_ID(CustomPreviewVideoFrameCountsProperty)      // 351
// Numbered siblings of PROP_PREVIEW_FRAMES, each found by its own name.
#define PROP_PREVIEW_FRAMES_1 CP_ID(CustomPreviewVideoFrameCounts1Property)   // 352
#define PROP_PREVIEW_FRAMES_2 CP_ID(CustomPreviewVideoFrameCounts2Property)   // 353
#define PROP_PREVIEW_FRAMES_3 CP_ID(CustomPreviewVideoFrameCounts3Property)   // 354
#define PROP_AUDIO_FRAMES CP_ID(CustomPreviewAudioFrameCountsProperty)        // 361
#define PROP_COLORIMETRY CP_ID(CustomAnalogVideoColorimetryProperty)          // 370
#define PROP_COLOR_RANGE_STATUS CP_ID(CustomAnalogVideoColorRangeStatusProperty)  // 371
#define PROP_TIMING_TABLE CP_ID(CustomAnalogVideoCustomizedTimingTableProperty)   // 372
#define PROP_TIMECODE_LINE CP_ID(CustomAnalogVideoVbiTimeCodeLineProperty)    // 384
#define PROP_SYNC_DELAY CP_ID(CustomAnalogVideoInterleavedPinConfigProperty)  // 389
// Accessed as one whole custom_property::CropRecord through the buffer calls, never as a single
// value.
#define PROP_CROP CP_ID(CustomAnalogVideoCropProperty)                        // 390
// A check box writes 0 or 1 here; it has no tooltip.
#define PROP_SDI_LEVEL_B CP_ID(CustomAnalogVideoSDILevelBSupportProperty)     // 391
#define PROP_ENCODER_FRAMES CP_ID(CustomEncoderVideoFrameCountsProperty)      // 430
// Debug access.
#define PROP_DEBUG_REG_INDEX CP_ID(CustomDebugParam0Property)                 // 950
#define PROP_DEBUG_REG_VALUE CP_ID(CustomDebugParam1Property)                 // 951
// Written with the same value on a register write, and read back on a register read.
#define PROP_DEBUG_REG_DATA CP_ID(CustomDebugReadback0Property)               // 952
// The serial-bus panel writes the address and then the sub-address before moving any data.
#define PROP_DEBUG_I2C_ADDRESS CP_ID(CustomDebugParam2Property)               // 953
#define PROP_DEBUG_I2C_SUB CP_ID(CustomDebugParam3Property)                   // 954
#define PROP_DEBUG_I2C_VALUE CP_ID(CustomDebugParam4Property)                 // 955
// Works like PROP_DEBUG_REG_DATA: it is set alongside PROP_DEBUG_I2C_VALUE on a write and read on
// a read.
#define PROP_DEBUG_I2C_DATA CP_ID(CustomDebugReadback1Property)               // 956
#define PROP_EDID_ACCESS_HDMI CP_ID(KSPROPERTY_CUSTOM_SET_DEBUG_EDID_ACCESS_ENABLE)  // 965
#define PROP_EDID_INDEX CP_ID(CustomDebugParam5Property)                      // 966
#define PROP_EDID_DATA CP_ID(CustomDebugReadback3Property)                    // 967
// The DVI and VGA rows' EDID access switches belong to other boards of the family; this board's
// set does not carry them, so their requests are refused (and ignored, as every result is).
#define PROP_EDID_ACCESS_DVI 975ul
#define PROP_EDID_ACCESS_VGA 976ul
// Each check holds only while the contract has no entry with that id. If one is added the build
// fails here, and the macro can then move to CP_ID.
static_assert(custom_property::FindProperty(PROP_EDID_ACCESS_DVI) == nullptr);
static_assert(custom_property::FindProperty(PROP_EDID_ACCESS_VGA) == nullptr);
// Driver switches.
#define PROP_PRINT_DEBUG CP_ID(CustomPrintDebugInfoProperty)                  // 13
#define PROP_BLACKING_REMOVED CP_ID(CustomAnalogVideoScaleOutputProperty)     // 209
#define PROP_720_OUTPUT CP_ID(CustomAnalogVideo720OutputProperty)             // 214
#define PROP_SINGLE_RESOLUTION CP_ID(CustomAnalogVideoUStreamPatchProperty)   // 215
#define PROP_FRAME_RATE_ADJUST CP_ID(CustomAnalogVideoFlexibleFpsPatchProperty)  // 218
#define PROP_AUTO_RESOLUTION CP_ID(CustomAnalogVideoFlexibleResolutionPatchProperty)  // 220
#define PROP_CUSTOM_RESOLUTION CP_ID(CustomAnalogVideoCustomizedResolutionProperty)   // 233
#define PROP_SKYPE CP_ID(CustomAnalogVideoSkypePatchProperty)                 // 238
#define PROP_MAXIMAL_RESOLUTION CP_ID(CustomAnalogVideoMaximalResolutionProperty)     // 242
#define PROP_AUDIO_BUFFER_SIZE CP_ID(CustomAnalogAudioFrameOutputSizeProperty)        // 256
#define PROP_DIRECT_DMA CP_ID(CustomAnalogVideoDirectDMAProperty)             // 272
#define PROP_SUB_ENCODER CP_ID(CustomAnalogVideoSubEncoderEnableProperty)     // 273
#define PROP_RGB_COLOR_RANGE CP_ID(CustomAnalogVideoRGBColorConvertColorRangeProperty)  // 278
#define PROP_NATIVE_YUV422 CP_ID(CustomAnalogVideoNativeColorSpaceProperty)   // 380
// Encoder stream.
#define PROP_ENC_FORMAT CP_ID(CustomEncoderVideoFormatProperty)               // 400
#define PROP_ENC_RESOLUTION CP_ID(CustomEncoderVideoResolutionProperty)       // 401
#define PROP_ENC_SKIP_FRAME_RATE CP_ID(CustomEncoderVideoSkipFrameRateProperty)  // 402
#define PROP_ENC_BITRATE CP_ID(CustomEncoderVideoBitRateProperty)             // 403
#define PROP_ENC_QUALITY CP_ID(CustomEncoderVideoQualityProperty)             // 404
#define PROP_ENC_GOP CP_ID(CustomEncoderVideoGopProperty)                     // 405
#define PROP_ENC_KEY_FRAME CP_ID(CustomEncoderVideoKeyFrameProperty)          // 406
#define PROP_ENC_BITRATE_MODE CP_ID(CustomEncoderVideoBitRateModeProperty)    // 407
#define PROP_ENC_MAX_BITRATE CP_ID(CustomEncoderVideoPeakBitRateProperty)     // 409
#define PROP_ENC_MIN_BITRATE CP_ID(CustomEncoderVideoTroughQualityProperty)   // 410
#define PROP_ENC_BFRAMES CP_ID(CustomEncoderVideoBframesPerKeyframeProperty)  // 411
#define PROP_ENC_PROFILE CP_ID(CustomEncoderVideoProfileProperty)             // 412
#define PROP_ENC_ASPECT_RATIO CP_ID(CustomEncoderVideoAspectRatioProperty)    // 413
#define PROP_ENC_LEVEL CP_ID(CustomEncoderVideoLevelProperty)                 // 414
#define PROP_ENC_ENTROPY CP_ID(CustomEncoderVideoEntropyProperty)             // 415
#define PROP_ENC_AVG_FRAME_RATE CP_ID(CustomEncoderVideoAvgFrameRateProperty) // 422
#define PROP_ENC_CROP CP_ID(CustomEncoderVideoCropProperty)                   // 423
#define PROP_OSD_ENABLE CP_ID(CustomOsdTextEnableProperty)                    // 914
