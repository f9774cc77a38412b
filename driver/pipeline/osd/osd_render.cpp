// TW5864_RenderOsd: the changed text lines of one input, and its clock line, rendered in the
// large and the small font and copied into the chip's DDR (format: docs/osd_bitmap_format.md).
#include "driver/pipeline/osd_render.h"

#include <cstdio>
#include <cstring>

#include "driver/hw/board.h"
#include "driver/hw/register_access.h"
#include "driver/pipeline/osd/osd_line_layout.h"
#include "driver/pipeline/osd/osd_memory_write.h"

static_assert(kOsdTimeInputs == kOsdInputs);
static_assert(kOsdShownLines <= kOsdLines);

namespace {

constexpr ULONG kUpdateRequested = 1;

void ReadLocalTime(TIME_FIELDS* Fields) {
  LARGE_INTEGER systemTime;
  LARGE_INTEGER localTime;
  KeQuerySystemTime(&systemTime);
  ExSystemTimeToLocalTime(&systemTime, &localTime);
  RtlTimeToTimeFields(&localTime, Fields);
}

// The whole time to the second: the second field alone would match the cleared cache (and skip
// the first clock) at second 0, and a time a whole number of minutes after the one shown.
bool SameSecond(const TIME_FIELDS& A, const TIME_FIELDS& B) {
  return A.Second == B.Second && A.Minute == B.Minute && A.Hour == B.Hour && A.Day == B.Day && A.Month == B.Month &&
         A.Year == B.Year;
}

// Line 0 shows the clock when it has no text of its own and the board enables it; it is drawn
// again only when the second has moved on.
bool ClockLineDue(CDevice* Device, ULONG Input, const TIME_FIELDS& Now) {
  if (Device->m_szOsdText[Input][0][0] != 0) return false;
  if ((ReadULongAcquire(&Device->m_nCustomOsdTextEnableProperty) & kSettingValueMask) != 1) return false;
  return !SameSecond(Now, Device->m_pChipWorkArea->Osd.ShownTime[Input]);
}

void FormatClock(CHAR (&Text)[kOsdTextBytes], const TIME_FIELDS& Now) {
  std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d:%02d", Now.Year, Now.Month, Now.Day, Now.Hour,
                Now.Minute, Now.Second);
}

// The property handlers store the text first and then set the flag.
bool TakeUpdateRequest(CDevice* Device, ULONG Input, ULONG Line) {
  volatile ULONG* flag = &Device->m_nOsdUpdate[Input][Line];
  if (ReadULongAcquire(flag) != kUpdateRequested) return false;
  WriteULongRelease(flag, 0);
  return true;
}

// Empty or nothing but spaces: the line is to disappear.
bool IsBlankLine(const CHAR* Text) {
  for (ULONG i = 0; i < kOsdLineBytes && Text[i] != 0; ++i) {
    if (Text[i] != ' ') return false;
  }
  return true;
}

void CopyLineText(CHAR (&Text)[kOsdTextBytes], const CHAR* Line) {
  std::snprintf(Text, sizeof Text, "%.*s", static_cast<int>(kOsdLineBytes - 1), Line);
}

// A line disappears from both streams when its descriptors are zero; the window reaches them
// directly, no engine needed.
void ClearLine(CDevice* Device, ULONG Input, ULONG Line) {
  for (ULONG pass = 0; pass < kOsdPasses; ++pass) {
    const ULONG address = TW5864_OsdDescriptorAddress(Input, Line, pass);
    for (ULONG w = 0; w < kOsdDescriptorWords; ++w) TW5864_WriteDdr(Device, address + 4 * w, 0);
  }
}

void RenderLinePass(CDevice* Device, ULONG Input, ULONG Line, ULONG Pass, ULONG* WeekdayIndex) {
  OsdWorkArea& osd = Device->m_pChipWorkArea->Osd;
  const ULONG blocks = TW5864_LayOutOsdLine(osd.Text, Pass, osd.Scratch, WeekdayIndex);

  ULONG descriptor[kOsdDescriptorWords];
  TW5864_OsdDescriptorWords(Input, Line, Pass, blocks, descriptor);
  TW5864_SelectMemoryWriteEngine(Device);
  TW5864_MemoryWrite(Device, TW5864_OsdDescriptorAddress(Input, Line, Pass), descriptor, kOsdDescriptorWords);

  // A block the engine never takes is skipped; the line shows it stale until rendered again.
  const ULONG band = TW5864_OsdBand(Input, Line);
  TW5864_SelectMemoryWriteEngine(Device);
  for (ULONG pair = 0; pair < TW5864_OsdStripPairs(Pass); ++pair) {
    for (ULONG block = 0; block < blocks; ++block) {
      ULONG words[kOsdBlockWords];
      TW5864_OsdBlockWords(osd.Scratch, blocks, pair, block, words);
      TW5864_MemoryWrite(Device, TW5864_OsdBlockAddress(band, Pass, pair, block), words, kOsdBlockWords);
    }
  }
}

}  // namespace

ULONG TW5864_RenderOsd(CDevice* Device, ULONG Input) {
  OsdWorkArea& osd = Device->m_pChipWorkArea->Osd;
  Input &= kOsdInputs - 1;

  TIME_FIELDS now;
  ReadLocalTime(&now);
  std::memset(osd.Text, 0, sizeof osd.Text);
  std::strcpy(osd.Text, "0000-00-00 00:00:00");

  ULONG weekdayIndex = 0;  // the large two-byte font's "found last", for this render only
  for (ULONG line = 0; line < kOsdShownLines; ++line) {
    bool render = false;
    if (line == 0 && ClockLineDue(Device, Input, now)) {
      osd.ShownTime[Input] = now;
      FormatClock(osd.Text, now);
      render = true;
    }
    if (TakeUpdateRequest(Device, Input, line)) {
      const CHAR* text = Device->m_szOsdText[Input][line];
      if (!IsBlankLine(text)) {
        CopyLineText(osd.Text, text);
        render = true;
      } else if (!render) {
        // (An emptied line 0 that is due for the clock shows the clock instead.)
        ClearLine(Device, Input, line);
        continue;
      }
    }
    if (!render) continue;
    for (ULONG pass = 0; pass < kOsdPasses; ++pass) RenderLinePass(Device, Input, line, pass, &weekdayIndex);
  }
  return 1;
}

void TW5864_InvalidateOsd(CDevice* Device) {
  if (Device->m_pChipWorkArea == nullptr) return;
  for (ULONG input = 0; input < static_cast<ULONG>(kOsdInputs); ++input) {
    Device->m_pChipWorkArea->Osd.ShownTime[input] = TIME_FIELDS{};
    for (ULONG line = 0; line < kOsdShownLines; ++line) {
      if (Device->m_szOsdText[input][line][0] != 0) WriteULongRelease(&Device->m_nOsdUpdate[input][line], 1);
    }
  }
}
