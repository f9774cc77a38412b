// The arrays one deferred call hands to the board's event handler, bundled so the handler's
// branches (preview, encoder, audio) take one argument instead of nine.
#pragma once

#include "driver/core/device.h"
#include "driver/core/stream_slot_table.h"

struct InterruptWork {
  CDevice* Device;
  PKSPIN* Pins;                       // the pin of every paused or running slot, else null
  PKSSTREAM_POINTER* StreamPointers;  // the first queued buffer of each such slot, else null
  PUCHAR* Destinations;               // that buffer's destination
  ULONG* FilledLengths;               // out
  ULONGLONG* SequenceNumbers;         // out
  UCHAR* DoneFlags;                   // out: 1 completes the slot's first buffer
  UCHAR* Discontinuities;             // out
};
