// What the custom property handlers keep per board beyond the registry settings: the OSD text
// region parameters and picture regions, the channel parameter pairs and status words, the debug
// records, the KT771 reply and the board-memory unlock.
#pragma once

#include "platform/kernel/wdm.h"

constexpr int kCustomChannels = 16;
constexpr int kOsdTextRegions = 16;  // per input; their texts are CDevice::m_szOsdText
constexpr int kOsdRegionParams = 4;  // ids 929, 917, 915, 916 in storage order
constexpr int kOsdPictureRegions = 4;
constexpr int kOsdPictureNameBytes = 65;
constexpr int kChannelStatusWords = 8;
constexpr int kKt771ReplyBufferBytes = 256;
constexpr int kTimingModeFields = 10;

struct CustomPropertyState {
  ULONG CompanyMedical;

  // Id 890: two four-word records per channel and their changed flags.
  ULONG ParameterPairs[kCustomChannels][2][4];
  ULONG ParameterPairChanged[kCustomChannels][2];
  // Ids 900-907.
  ULONG StatusWords[kCustomChannels][kChannelStatusWords];

  // OSD text regions (per input): the current region and four parameter words per region.
  ULONG OsdCurrentRegion[kCustomChannels];
  ULONG OsdRegionParams[kCustomChannels][kOsdTextRegions][kOsdRegionParams];
  // OSD picture regions: the current one, each region's record, file name and changed flag.
  ULONG OsdCurrentPicture[kCustomChannels];
  ULONG OsdPictureRecords[kCustomChannels][kOsdPictureRegions][4];
  CHAR OsdPictureNames[kCustomChannels][kOsdPictureRegions][kOsdPictureNameBytes];
  ULONG OsdPictureChanged[kCustomChannels][kOsdPictureRegions];

  // Debug words of the board.
  ULONG DebugControl;
  ULONGLONG DebugRecords[4][2];
  ULONG DebugInfo[3];

  // The customised signal mode built from timing table 1 (mode 381 of the signal-format table):
  // total X, Y, start X, Y, active X, Y, refresh rate, polarity bits, sync width X, Y.
  LONG CustomTimingMode[kTimingModeFields];

  // KT771 interface.
  UCHAR Kt771Reply[kKt771ReplyBufferBytes];
  ULONG Kt771ReplyLength;
  ULONG Kt771Stop;
  ULONG StreamPowerReference;

  // Board memory: the write code (a setting) and the one-shot unlock that id 959 arms.
  ULONG BoardMemoryWriteCode;
  ULONG BoardMemoryUnlocked;

  // A volume set while the chip was stopped or asleep: applied at the next video start.
  ULONG AudioGainPending;
};
