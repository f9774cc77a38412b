// The on-screen display's part of the chip work area.
#pragma once

#include "platform/kernel/wdm.h"

constexpr int kOsdTimeInputs = 8;  // one cached clock per input (kOsdInputs)
constexpr ULONG kOsdTextBytes = 256;
constexpr ULONG kOsdScratchBytes = 0xB00;

struct OsdWorkArea {
  // The local time last shown on line 0 of each input: the clock line is drawn again only when
  // its second changes.
  TIME_FIELDS ShownTime[kOsdTimeInputs];
  // The text of the line being rendered and its bitmap strips. Rendering runs under the card's
  // DPC lock, one line at a time, so one pair serves every input; keeping them here spares the
  // DPC stack some 3 KB.
  CHAR Text[kOsdTextBytes];
  UCHAR Scratch[kOsdScratchBytes];
};
