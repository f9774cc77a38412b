// The custom property set: its GUID, every property id with name, direction, sizes, scope and
// value layout, and the records some ids carry. One table serves the driver (its property item
// table is built from it), the property page's client and the control tool. Standard library
// only, so user-mode and driver code include it alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace custom_property {

// Same layout as GUID.
struct SetGuid {
  // The four fields take 4 + 2 + 2 + 8 = 16 bytes with no padding, so a SetGuid can be copied byte
  // for byte to and from a GUID of the same layout.
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
// The set's identifier. The driver, the property page's client and the control tool all take it
// from this one constant, so they address the same property set.
inline constexpr SetGuid kSetGuid = {0xD1E5209F, 0x68FD, 0x4529, {0xBE, 0xE0, 0x5E, 0x7A, 0x1F, 0x47, 0x92, 0x1D}};

// The values are bits: bit 0 means get and bit 1 means set, and kGetSet is 3, both bits together.
// CanGet and CanSet test these bits directly, so adding a value that is not a combination of them
// would change what those tests report.
enum class Access : std::uint8_t { kGet = 1, kSet = 2, kGetSet = 3 };

// Where a value lives: one per board; per stream settings index (the filter's channel, + 8 when
// its pin streams the secondary H.264 format); per channel of the filter; per digital tuner
// (answered only by tuner filters, which these boards do not create); nowhere.
enum class Scope : std::uint8_t { kNone, kDevice, kStream, kChannel, kTuner };

// Each table row names one Layout, which tells callers how to read the value bytes. The sizes of
// the record layouts are tied to the table by the static_asserts at the end; for example, id 372
// must be kTimingEntry with MinData equal to sizeof(TimingEntry).
enum class Layout : std::uint8_t {
  kWord,          // one little-endian 32-bit word
  kBytes,         // raw bytes (MinData of them at least)
  kFourWords,     // four 32-bit words
  kCrop,          // CropRecord
  kSwitchTable,   // SwitchTable
  kTextPiece,     // 16 bytes of a 64-byte NUL-padded text
  kTimingEntry,   // TimingEntry
  kKt771Command,  // Kt771Command
  kKt771Reply,    // Kt771ReplyHeader then the reply bytes
};

// One row of kProperties. Every row is a constexpr in static storage, so the pointers returned by
// FindProperty and FindPropertyByName stay valid for the whole program and can be used in constant
// expressions.
struct PropertyInfo {
  // This is the search key. Ids must strictly ascend through the table, which IdsAscend enforces
  // at compile time, because FindProperty does a binary search over them.
  std::uint32_t Id;
  const char* Name;   // the setting name, also the registry value name where one is stored
  // Rows with no short name hold an empty string, never a null pointer. FindPropertyByName reads
  // Alias[0] on every row, so the pointer must always be valid.
  const char* Alias;  // short name for people ("gop", "signal"), or empty
  // Read through CanGet and CanSet rather than compared with ==, so that kGetSet counts as both
  // get and set.
  Access Direction;
  // This second byte count is kept beside MinData. In the table it is 4, 16 or 24. It can exceed
  // MinData: id 372 has 24 against 26, id 996 has 24 against 8, and id 802 has 24 against 0.
  std::uint32_t MinProperty;
  // This is the byte count of the value. For the record layouts it equals the record size: 26 for
  // TimingEntry, 74 for Kt771Command and 16 for CropRecord, which the asserts check for ids 372
  // and 995. For kBytes it is the least number of raw bytes.
  std::uint32_t MinData;
  // Tells which instance a value belongs to. Rows with kNone are not tied to the board, a stream,
  // a channel or a tuner.
  Scope Where;
  // Selects how the value bytes are read. Rows with kWord carry MinData 4, and rows with
  // kTimingEntry, kKt771Command and kCrop carry MinData equal to their record's size.
  Layout Shape;

  // Tests bit 0 of Direction. For example, kGetSet (3) & 1 gives 1, which is true, while kSet (2)
  // & 1 gives 0, which is false.
  constexpr bool CanGet() const { return (static_cast<unsigned>(Direction) & 1u) != 0; }
  // Tests bit 1 of Direction. For example, kGet (1) & 2 gives 0, which is false, while kGetSet (3)
  // & 2 gives 2, which is true.
  constexpr bool CanSet() const { return (static_cast<unsigned>(Direction) & 2u) != 0; }
};

// A setter marks a new value with this bit; getters return the value without it (and bit 31).
inline constexpr std::uint32_t kChangedFlag = 0x08000000;
// ANDing with this mask clears bit 27, which is kChangedFlag, and also bit 31, leaving every other
// bit. For example, a stored 0x88000005 reads back as 0x00000005. A getter that skips the mask
// would hand the marker bits to the caller as part of the value.
inline constexpr std::uint32_t kReadMask = 0x77FFFFFF;

// Id 372: one entry of the two customised timing tables.
struct TimingEntry {
  std::int16_t Table;  // I; bit 15 of both I and J on a set: only select the entry a get returns
  // Reducing by kTimingTableEntries keeps any J inside one table. For example, J = 13 addresses
  // entry 3.
  std::int16_t Entry;  // J, taken modulo 10
  std::int16_t ActiveX, ActiveY;
  std::int16_t FrontPorchX, FrontPorchY;
  std::int16_t SyncWidthX, SyncWidthY;
  std::int16_t TotalX, TotalY;
  std::int16_t PolarityX, PolarityY;
  std::int16_t RefreshRate;
};
// This checks that the record has no padding. Its 26 bytes match MinData of id 372, which the
// check at the end of the namespace also enforces.
static_assert(sizeof(TimingEntry) == 26);
// This is bit 15 of a 16-bit field. It must be set in both Table and Entry for a set to only
// select the entry a later get returns.
inline constexpr std::uint16_t kTimingSelectOnly = 0x8000;
// Together with kTimingTableEntries this gives 2 × 10 = 20 customised entries that id 372 can
// address.
inline constexpr int kTimingTables = 2;
inline constexpr int kTimingTableEntries = 10;

// Id 995: a command to the KT771 interface.
struct Kt771Command {
  std::uint8_t Command;  // 0 or 1 data transfer, 2 start, 4 power reference query
  std::uint8_t Flags;    // bit 7: a reply of the data's length is expected (commands 0 and 1)
  // These six bytes put Length at offset 8 and Data at offset 10. Because those offsets are
  // already 2-byte aligned, the compiler adds no padding of its own.
  std::uint8_t Zero[6];
  // A two-byte count of the Data bytes that matter. It must not exceed kKt771DataBytes, because
  // Data holds exactly that many bytes.
  std::uint16_t Length;  // L, at most kKt771DataBytes
  // This array is fixed at 64 bytes whatever Length says, so every command has the same size, 74
  // bytes, which is id 995's MinData.
  std::uint8_t Data[64];
};
// 1 + 1 + 6 + 2 + 64 = 74. The value is checked again against id 995's MinData at the end, so a
// change to the record that is not matched in the table fails the build.
static_assert(sizeof(Kt771Command) == 74);
// Equal to the size of Kt771Command::Data, so a Length above this would run past the array.
inline constexpr std::uint32_t kKt771DataBytes = 64;
// This is bit 7 of Kt771Command::Flags. For example, Command 0 with Flags 0x80 and Length 32 asks
// for a 32-byte reply.
inline constexpr std::uint8_t kKt771ReplyExpected = 0x80;

// Id 996: the reply: its length, then that many bytes.
struct Kt771ReplyHeader {
  // The number of reply bytes that follow this four-byte header in the value.
  std::uint32_t Length;
};
// A buffer that holds the header plus this many reply bytes needs 4 + 256 = 260 bytes. Id 996's
// MinData of 8 is far smaller.
inline constexpr std::uint32_t kKt771ReplyBytes = 256;

// Ids 390 and 423.
struct CropRecord {
  // Four unsigned 32-bit words in this order. Being unsigned, none of them can carry a negative
  // offset or size.
  std::uint32_t X, Y, W, H;
};
// Four words with no padding. The 16 bytes match MinData of both crop ids, 390 and 423.
static_assert(sizeof(CropRecord) == 16);

// Ids 206 and 207: three words of four byte-sized entries each, byte 0 first.
struct SwitchTable {
  // Entry n of the 12 lives in word n / 4, at byte n % 4. For example, entry 5 is byte 1 of B, and
  // entry 11 is byte 3 of C.
  std::uint32_t A, B, C;
};
// The three words make the 12 bytes that ids 206 and 207 list as both MinData and MinProperty.
static_assert(sizeof(SwitchTable) == 12);

// Board memory (id 958) and the EEPROM identity bytes (id 957) are written only after id 959
// stored the board's write code: a setting of the card's driver key, with this default.
inline constexpr const char* kBoardMemoryWriteCodeSetting = "CustomDebugBoardMemoryWriteCode";
// Per the comment above, this is the write code in effect when the card's driver key does not hold
// the CustomDebugBoardMemoryWriteCode setting.
inline constexpr std::uint32_t kDefaultBoardMemoryWriteCode = 0x5864C0DE;

// Ids 921-924 and 971-974: piece k carries bytes 16k .. 16k + 15 of a 64-byte text.
inline constexpr std::uint32_t kTextPieceBytes = 16;
// The four pieces map in order to ids 921-924 and to ids 971-974. For example, id 923 carries
// bytes 32 to 47 of its text.
inline constexpr std::uint32_t kTextPieces = 4;
// 16 × 4 = 64 bytes. The text is NUL-padded to this length, so a full 64-character text has no
// terminating NUL inside it.
inline constexpr std::uint32_t kTextBytes = kTextPieceBytes * kTextPieces;

// The ids of the set, ascending; ids not listed are not in the set.
inline constexpr PropertyInfo kProperties[] = {
    {0, "CustomDeviceSerialNoProperty", "serial", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {1, "CustomProcessorTechnologyProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {2, "CustomDeviceBusNoProperty", "bus", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {4, "CustomDeviceInfo4Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {5, "CustomDeviceTopologyProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {6, "CustomSiliconTunerTypeProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {8, "CustomDeviceClassProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {9, "CustomDeviceAudioInputConfigProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {10, "CustomMunaulUsbPipeSelectProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {11, "CustomUnassigned11Property", "", Access::kGet, 8, 8, Scope::kNone, Layout::kBytes},
    {13, "CustomPrintDebugInfoProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {14, "CustomDeviceMasterNoProperty", "master", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {15, "CustomHardwareVersionProperty", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {16, "CustomUnassigned16Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {17, "CustomUnassigned17Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {18, "CustomSoftwareUIProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {19, "CustomSoftwareUILanguageProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {20, "CustomDriverVersionProperty", "version", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {21, "CustomDriverDateProperty", "date", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {200, "CustomAnalogVideoDeinterlaceTypeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {201, "AnalogCrossbarVideoInputProperty", "input", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {202, "CustomAnalogVideoCopyProtStatusProperty", "copyprot", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {203, "CustomAnalogVideoSplitProperty", "split", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {204, "CustomAnalogVideoProcAmpGainProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {205, "CustomAnalogVideoSwitchSpeedProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {206, "CustomAnalogVideoSwitchChannelTableProperty", "switchtable", Access::kGetSet, 12, 12, Scope::kDevice, Layout::kSwitchTable},
    {207, "CustomAnalogVideoSwitchResolutionTableProperty", "switchres", Access::kGetSet, 12, 12, Scope::kDevice, Layout::kSwitchTable},
    {208, "CustomAnalogVideoFrameRateProperty", "framerate", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {209, "CustomAnalogVideoScaleOutputProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {210, "CustomAnalogVideoResolutionProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {211, "CustomUnassigned211Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {212, "CustomAnalogVideoDemiseTypeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {214, "CustomAnalogVideo720OutputProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {215, "CustomAnalogVideoUStreamPatchProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {216, "CustomAnalogVideoQueueBufferSizeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {217, "CustomAnalogVideoDenoiseTypeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {218, "CustomAnalogVideoFlexibleFpsPatchProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {219, "CustomAnalogVideoAutoPhaseTypeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {220, "CustomAnalogVideoFlexibleResolutionPatchProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {221, "CustomAnalogVideoOffsetXProperty", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {222, "CustomAnalogVideoOffsetYProperty", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {223, "CustomAnalogVideoInterleavedProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {224, "CustomAnalogVideoVgaAspectRatioProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {225, "CustomAnalogVideoVgaHActiveProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {226, "CustomAnalogVideoPinTopologyProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {227, "CustomUnassigned227Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {230, "CustomAnalogVideoDecoderStatusProperty", "signal", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {231, "CustomAnalogVideoColorRangeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {232, "AnalogCrossbarVideoInputAutoScanProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {233, "CustomAnalogVideoCustomizedResolutionProperty", "customsize", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {234, "CustomAnalogVideoSogProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {235, "CustomAnalogVideoDviYCbCrProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {236, "CustomAnalogVideoVbiLinesEnableProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {237, "CustomAnalogVideoVbiLinesProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {238, "CustomAnalogVideoSkypePatchProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {239, "CustomAnalogVideoConnectionsProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {240, "CustomAnalogVideoInputEqProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {241, "CustomAnalogVideoFrameRate1001Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {242, "CustomAnalogVideoMaximalResolutionProperty", "maxsize", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {244, "CustomAnalogVideoVerticalMirrorProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {245, "CustomAnalogVideoHorizontalMirrorProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {246, "CustomAnalogVideoSkipFrameRateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {247, "CustomAnalogVideoAvgFrameRateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {248, "CustomAnalogVideoInputBandwidthProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {249, "CustomAnalogVideoRotateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {250, "CustomAnalogAudioStereoSystemProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {251, "CustomAnalogAudioVolumeProperty", "volume", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {252, "CustomAnalogAudioPinTopologyProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {253, "CustomAnalogAudioSampleFrequencyProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {254, "CustomAnalogAudioPassThroughProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {255, "AnalogCrossbarAudioInputProperty", "audioinput", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {256, "CustomAnalogAudioFrameOutputSizeProperty", "audioframe", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {257, "CustomAnalogAudio8chI2sEnableProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {270, "CustomSpecialCameraInputProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {271, "CustomAnalogVideoSdiSingalStatusProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {272, "CustomAnalogVideoDirectDMAProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {273, "CustomAnalogVideoSubEncoderEnableProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {274, "CustomAnalogVideoFrameRateExProperty", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {275, "CustomAnalogVideoScaleTypeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {276, "CustomCompanyMedicalProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {277, "CustomAnalogVideoHotPlugEnableProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {278, "CustomAnalogVideoRGBColorConvertColorRangeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {279, "CustomAnalogVideoHVSyncDelayProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {290, "CustomAnalogActiveSubChannelNumberProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {300, "DigitalTunerBandwidthProperty", "", Access::kGet, 4, 4, Scope::kTuner, Layout::kWord},
    {301, "DigitalTunerCurrentFrequencyProperty", "", Access::kGet, 4, 4, Scope::kTuner, Layout::kWord},
    {302, "DigitalTunerSignalSnrProperty", "", Access::kGet, 4, 4, Scope::kTuner, Layout::kWord},
    {303, "DigitalTunerSignalBerProperty", "", Access::kGet, 4, 4, Scope::kTuner, Layout::kWord},
    {304, "DigitalTunerSignalPerProperty", "", Access::kGet, 4, 4, Scope::kTuner, Layout::kWord},
    {310, "DigitalTunerEncryptKeyProperty", "", Access::kGetSet, 16, 16, Scope::kTuner, Layout::kFourWords},
    {350, "CustomPreviewVideoResolutionProperty", "previewres", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {351, "CustomPreviewVideoFrameCountsProperty", "previewframes", Access::kGet, 4, 4, Scope::kStream, Layout::kWord},
    {352, "CustomPreviewVideoFrameCounts1Property", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {353, "CustomPreviewVideoFrameCounts2Property", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {354, "CustomPreviewVideoFrameCounts3Property", "", Access::kGet, 4, 4, Scope::kDevice, Layout::kWord},
    {360, "CustomPreviewAudioSampleFrequencyProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {361, "CustomPreviewAudioFrameCountsProperty", "", Access::kGet, 4, 4, Scope::kStream, Layout::kWord},
    {370, "CustomAnalogVideoColorimetryProperty", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {371, "CustomAnalogVideoColorRangeStatusProperty", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {372, "CustomAnalogVideoCustomizedTimingTableProperty", "timing", Access::kGetSet, 24, 26, Scope::kDevice, Layout::kTimingEntry},
    {373, "CustomAnalogVideoColorStatusProperty", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {380, "CustomAnalogVideoNativeColorSpaceProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {381, "CustomAnalogVideoSeamlessSwitchProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {382, "CustomAnalogVideoMaxChannelSizeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {383, "CustomAnalogVideoDeboundaryTypeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {384, "CustomAnalogVideoVbiTimeCodeLineProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {386, "CustomAnalogVideoLogoProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {387, "CustomAnalogVideoBT2020toBT709Property", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {388, "CustomAnalogVideoAltBT2020toBT709Property", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {389, "CustomAnalogVideoInterleavedPinConfigProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {390, "CustomAnalogVideoCropProperty", "crop", Access::kGetSet, 16, 16, Scope::kStream, Layout::kCrop},
    {391, "CustomAnalogVideoSDILevelBSupportProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {392, "AnalogCrossbarVideoInputAutoScanMaskProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {393, "AnalogCrossbarVideoInputAutoScanTimeOutProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {394, "CustomAnalogVideoNativeColorDeepProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {395, "CustomAnalogVideoLogoDurationProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {400, "CustomEncoderVideoFormatProperty", "format", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {401, "CustomEncoderVideoResolutionProperty", "resolution", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {402, "CustomEncoderVideoSkipFrameRateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {403, "CustomEncoderVideoBitRateProperty", "bitrate", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {404, "CustomEncoderVideoQualityProperty", "quality", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {405, "CustomEncoderVideoGopProperty", "gop", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {406, "CustomEncoderVideoKeyFrameProperty", "keyframe", Access::kSet, 4, 4, Scope::kStream, Layout::kWord},
    {407, "CustomEncoderVideoBitRateModeProperty", "ratemode", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {408, "CustomEncoderVideoQPStepProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {409, "CustomEncoderVideoPeakBitRateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {410, "CustomEncoderVideoTroughQualityProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {411, "CustomEncoderVideoBframesPerKeyframeProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {412, "CustomEncoderVideoProfileProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {413, "CustomEncoderVideoAspectRatioProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {414, "CustomEncoderVideoLevelProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {415, "CustomEncoderVideoEntropyProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {416, "CustomEncoderVideoMaxQPProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {417, "CustomEncoderVideoMinQPProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {422, "CustomEncoderVideoAvgFrameRateProperty", "avgfps", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {423, "CustomEncoderVideoCropProperty", "encodercrop", Access::kGetSet, 16, 16, Scope::kStream, Layout::kCrop},
    {424, "CustomEncoderVideoQueueBufferSizeProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {430, "CustomEncoderVideoFrameCountsProperty", "encodedframes", Access::kGet, 4, 4, Scope::kStream, Layout::kWord},
    {431, "CustomEncoderVideoFrameCountsExProperty", "", Access::kGet, 4, 4, Scope::kStream, Layout::kWord},
    {450, "CustomEncoderAudioFormatProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {451, "CustomEncoderAudioFrequencyProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {452, "CustomEncoderAudioBitRateProperty", "", Access::kGetSet, 4, 4, Scope::kStream, Layout::kWord},
    {500, "CustomCloneFiltersProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {600, "CustomVirtualCaptureDeviceProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {601, "CustomVirtualCaptureVideoProperty", "", Access::kSet, 4, 4, Scope::kDevice, Layout::kWord},
    {602, "CustomVirtualCaptureAudioProperty", "", Access::kSet, 4, 4, Scope::kDevice, Layout::kWord},
    {610, "CustomAnalogVideoMultiSyncChannels1Property", "syncchannels1", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {611, "CustomAnalogVideoMultiSyncPositionX1Property", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {612, "CustomAnalogVideoMultiSyncPositionY1Property", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {613, "CustomAnalogVideoMultiSyncPixelFormatProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {614, "CustomAnalogVideoMultiSyncPixelFormatSequenceProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {620, "CustomAnalogVideoMultiSyncChannels2Property", "syncchannels2", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {621, "CustomAnalogVideoMultiSyncPositionX2Property", "syncx2", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {622, "CustomAnalogVideoMultiSyncPositionY2Property", "syncy2", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {700, "CustomUnassigned700Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {701, "CustomUnassigned701Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {702, "CustomUnassigned702Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {703, "CustomUnassigned703Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {704, "CustomUnassigned704Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {705, "CustomUnassigned705Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {706, "CustomUnassigned706Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {707, "CustomUnassigned707Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {708, "CustomUnassigned708Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {709, "CustomUnassigned709Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {710, "CustomUnassigned710Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {720, "CustomUnassigned720Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {721, "CustomUnassigned721Property", "", Access::kGet, 16, 16, Scope::kNone, Layout::kBytes},
    {722, "CustomAnalogVideoHDR2SDRProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {723, "CustomUnassigned723Property", "", Access::kSet, 24, 1024, Scope::kNone, Layout::kBytes},
    {800, "CustomUnassigned800Property", "", Access::kSet, 24, 512, Scope::kNone, Layout::kBytes},
    {801, "CustomUnassigned801Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {802, "CustomCommandProperty", "", Access::kGetSet, 24, 0, Scope::kNone, Layout::kBytes},
    {810, "CustomUnassigned810Property", "", Access::kGetSet, 16, 16, Scope::kNone, Layout::kBytes},
    {890, "CustomChannelParameterPairProperty", "parampair", Access::kGetSet, 16, 16, Scope::kChannel, Layout::kFourWords},
    {891, "CustomUnassigned891Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {900, "CustomChannelStatusWord0Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {901, "CustomChannelStatusWord1Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {902, "CustomChannelStatusWord2Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {903, "CustomChannelStatusWord3Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {904, "CustomChannelStatusWord4Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {905, "CustomChannelStatusWord5Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {906, "CustomChannelStatusWord6Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {907, "CustomChannelStatusWord7Property", "", Access::kGet, 4, 4, Scope::kChannel, Layout::kWord},
    {910, "CustomMotionTemporalSensitivityProperty", "motiontemporal", Access::kGetSet, 4, 4, Scope::kChannel, Layout::kWord},
    {911, "CustomMotionSpatialSensitivityProperty", "motionspatial", Access::kGetSet, 4, 4, Scope::kChannel, Layout::kWord},
    {912, "CustomMotionLevelSensitivityProperty", "motionlevel", Access::kGetSet, 4, 4, Scope::kChannel, Layout::kWord},
    {913, "CustomMotionSpeedProperty", "motionspeed", Access::kGetSet, 4, 4, Scope::kChannel, Layout::kWord},
    {914, "CustomOsdTextEnableProperty", "osd", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {915, "CustomOsdRegionParam2Property", "", Access::kSet, 4, 4, Scope::kChannel, Layout::kWord},
    {916, "CustomOsdRegionParam3Property", "", Access::kSet, 4, 4, Scope::kChannel, Layout::kWord},
    {917, "CustomOsdRegionParam1Property", "", Access::kSet, 4, 4, Scope::kChannel, Layout::kWord},
    {920, "CustomOsdRegionSelectProperty", "osdregion", Access::kSet, 4, 4, Scope::kChannel, Layout::kWord},
    {921, "CustomOsdRegionText0Property", "osdtext0", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {922, "CustomOsdRegionText1Property", "osdtext1", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {923, "CustomOsdRegionText2Property", "osdtext2", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {924, "CustomOsdRegionText3Property", "osdtext3", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {929, "CustomOsdRegionParam0Property", "", Access::kSet, 4, 4, Scope::kChannel, Layout::kWord},
    {930, "CustomSoftwareWatchdogEnableProperty", "watchdog", Access::kSet, 4, 4, Scope::kDevice, Layout::kWord},
    {931, "CustomSoftwareWatchdogDurationProperty", "watchdogduration", Access::kSet, 4, 4, Scope::kDevice, Layout::kWord},
    {940, "CustomGpioDirectionProperty", "gpiodir", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {941, "CustomGpioDataProperty", "gpio", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {942, "CustomGpioSupportProperty", "gpiosupport", Access::kGet, 4, 4, Scope::kStream, Layout::kWord},
    {950, "CustomDebugParam0Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {951, "CustomDebugParam1Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {952, "CustomDebugReadback0Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {953, "CustomDebugParam2Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {954, "CustomDebugParam3Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {955, "CustomDebugParam4Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {956, "CustomDebugReadback1Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {957, "CustomDebugEepromProperty", "eeprom", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {958, "CustomDebugBoardMemroyProperty", "boardmemory", Access::kGetSet, 16, 16, Scope::kDevice, Layout::kBytes},
    {959, "CustomDebugBoardMemroyWriteCodeProperty", "boardmemorycode", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {960, "CustomDebugBoardMemroy1Property", "", Access::kGetSet, 16, 16, Scope::kNone, Layout::kBytes},
    {961, "CustomDebugBoardMemroy2Property", "", Access::kGetSet, 16, 16, Scope::kNone, Layout::kBytes},
    {962, "CustomDebugBoardMemroy3Property", "", Access::kGetSet, 16, 16, Scope::kNone, Layout::kBytes},
    {963, "CustomDebugBoardMemroy4Property", "", Access::kGetSet, 16, 16, Scope::kNone, Layout::kBytes},
    {964, "CustomDebugReadback2Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {965, "KSPROPERTY_CUSTOM_SET_DEBUG_EDID_ACCESS_ENABLE", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {966, "CustomDebugParam5Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {967, "CustomDebugReadback3Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {968, "CustomEdidModeSelectProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {969, "CustomDebugReadback4Property", "", Access::kGet, 4, 4, Scope::kNone, Layout::kWord},
    {970, "CustomOsdPictureRegionProperty", "osdpicture", Access::kGetSet, 16, 16, Scope::kChannel, Layout::kFourWords},
    {971, "CustomOsdPictureText0Property", "", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {972, "CustomOsdPictureText1Property", "", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {973, "CustomOsdPictureText2Property", "", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {974, "CustomOsdPictureText3Property", "", Access::kSet, 16, 16, Scope::kChannel, Layout::kTextPiece},
    {980, "CustomDebugEepromPidVidProperty", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {981, "CustomDebugInfoProperty", "", Access::kGet, 16, 16, Scope::kDevice, Layout::kBytes},
    {982, "CustomDebugPrintsProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {983, "CustomDebugEepromProductNameProperty", "", Access::kGetSet, 24, 512, Scope::kNone, Layout::kBytes},
    {985, "CustomDebugMcuAccessEnableProperty", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {986, "CustomDebugParam6Property", "", Access::kSet, 4, 4, Scope::kNone, Layout::kWord},
    {987, "CustomDebugReadback5Property", "", Access::kGetSet, 4, 4, Scope::kNone, Layout::kWord},
    {990, "CustomDebugControlProperty", "", Access::kGetSet, 4, 4, Scope::kDevice, Layout::kWord},
    {991, "CustomDebugRecord0Property", "", Access::kSet, 16, 16, Scope::kDevice, Layout::kBytes},
    {992, "CustomDebugRecord1Property", "", Access::kSet, 16, 16, Scope::kDevice, Layout::kBytes},
    {993, "CustomDebugRecord2Property", "", Access::kSet, 16, 16, Scope::kDevice, Layout::kBytes},
    {994, "CustomDebugRecord3Property", "", Access::kSet, 16, 16, Scope::kDevice, Layout::kBytes},
    {995, "CustomKT771InterfaceProperty", "kt771", Access::kSet, 24, 74, Scope::kDevice, Layout::kKt771Command},
    {996, "CustomKT771DataProperty", "kt771reply", Access::kGet, 24, 8, Scope::kDevice, Layout::kKt771Reply},
};
// Counts the rows at compile time, so adding or removing a row updates the bound used by
// IdsAscend, FindProperty and the range loop in FindPropertyByName.
inline constexpr std::size_t kPropertyCount = sizeof(kProperties) / sizeof(kProperties[0]);

// Runs in the static_assert below, so the check costs nothing at run time. With fewer than two
// rows the loop does not run and the result is true.
constexpr bool IdsAscend() {
  for (std::size_t i = 1; i < kPropertyCount; ++i) {
    // Uses >= rather than >, so a duplicated id fails the check just as a row out of order does.
    // Either would let FindProperty miss rows.
    if (kProperties[i - 1].Id >= kProperties[i].Id) return false;
  }
  return true;
}
// Because this is a static_assert, a row inserted out of order or with a repeated id breaks the
// build instead of making lookups fail quietly at run time.
static_assert(IdsAscend(), "the table is searched by id");

// A binary search that relies on the ascending order IdsAscend guarantees. It costs about log2 of
// the row count in comparisons, and it is constexpr so the static_asserts below can use it.
constexpr const PropertyInfo* FindProperty(std::uint32_t id) {
  // The search keeps the half-open range [low, high), which starts as the whole table and shrinks
  // by about half on each step.
  std::size_t low = 0;
  std::size_t high = kPropertyCount;
  while (low < high) {
    // Because both bounds are indices into a table of a few hundred rows, low + high cannot
    // overflow std::size_t.
    const std::size_t mid = (low + high) / 2;
    if (kProperties[mid].Id == id) return &kProperties[mid];
    // When the middle id is too small, the middle row and everything below it are dropped. For
    // example, looking up 372 when the middle id is 300 moves low just past it.
    if (kProperties[mid].Id < id) {
      low = mid + 1;
    } else {
      // When the middle id is too large, high becomes mid, which excludes the middle row because
      // the range is half-open. For example, looking up 372 when the middle id is 400 keeps only
      // the rows below it.
      high = mid;
    }
  }
  // Reached when the range empties. This is the result for gaps in the numbering such as 3 or 22,
  // and for any id above 996.
  return nullptr;
}

// By full name or alias, case-sensitive.
constexpr const PropertyInfo* FindPropertyByName(std::string_view name) {
  // A linear scan in table order. When two rows share a name or alias, the earlier row wins.
  for (const PropertyInfo& info : kProperties) {
    // The full name is compared first. The alias is compared only where one is given, because rows
    // with no short name are skipped by the Alias[0] test. Each comparison builds a string_view
    // from the C string, so both Name and Alias must be NUL-terminated.
    if (name == info.Name || (info.Alias[0] != '\0' && name == info.Alias)) return &info;
  }
  // Returned when neither any full name nor any alias matches. Because the comparison is
  // case-sensitive, "GOP" finds nothing even though "gop" is the alias of id 405.
  return nullptr;
}

// If id 372 were missing, FindProperty would return null, and dereferencing null in a constant
// expression fails to compile. So this assert catches a missing row as well as a mismatched shape
// or size.
static_assert(FindProperty(372)->Shape == Layout::kTimingEntry && FindProperty(372)->MinData == sizeof(TimingEntry));
// Ties the 74 bytes checked for Kt771Command to id 995's table row, so the record and the table
// cannot drift apart.
static_assert(FindProperty(995)->MinData == sizeof(Kt771Command));
// Checks that two ids absent from the numbering really do return null, which exercises the
// not-found path of the binary search at compile time.
static_assert(FindProperty(3) == nullptr && FindProperty(22) == nullptr);

}  // namespace custom_property
