// The drop count as it stood when a picture got its number. The deferred call numbers a picture
// and the stream's completion thread fills its buffer later; pictures lost in between (no buffer
// queued) raise the drop count meanwhile, and the frame information must count only the drops
// before the picture, so that picture-number gaps equal drop-count steps.
#pragma once

#include "driver/core/shared_words.h"
#include "platform/kernel/wdm.h"

// A filled buffer lags its numbering by at most the buffers an application keeps queued; a mark
// overwritten by a later picture falls back to the current count.
constexpr ULONG kDropMarks = 64;

struct DropMark {
  ULONGLONG Number;  // 0 while being written
  ULONGLONG Drops;
};

// Deferred call side, right after the picture got Number (never 0).
inline void MarkDrops(DropMark (&Marks)[kDropMarks], ULONGLONG Number, ULONGLONG Drops) {
  DropMark& mark = Marks[Number % kDropMarks];
  StoreShared<ULONGLONG>(mark.Number, 0);
  StoreShared(mark.Drops, Drops);  // release: a reader that sees these drops sees the 0 before them
  StoreShared(mark.Number, Number);
}

// Fill side: the drops before picture Number, or Current when its mark is gone (or Number is 0,
// a buffer that never completed).
inline ULONGLONG DropsBefore(const DropMark (&Marks)[kDropMarks], ULONGLONG Number, ULONGLONG Current) {
  if (Number == 0) return Current;
  const DropMark& mark = Marks[Number % kDropMarks];
  if (LoadShared(mark.Number) != Number) return Current;
  const ULONGLONG drops = LoadShared(mark.Drops);  // acquire: the number is read again after it
  return LoadShared(mark.Number) == Number ? drops : Current;
}
