/*
 * Turns one interrupt's status and value into per-slot work for the later fill. For each completed
 * preview input it records which buffer was filled, numbers the picture, takes the restart flag
 * and marks the slot done. Audio and encoder events go to their own handlers, which receive the
 * same work arrays.
 */
#include "driver/pipeline/streams/interrupt_event.h"

#include "driver/core/interrupt_service.h"
#include "driver/core/shared_words.h"
#include "driver/core/stream_context.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/audio_control.h"
#include "driver/pipeline/encoder_control.h"

namespace {

constexpr ULONG kPreviewInputs = 8;

}  // namespace

void TW5864_OnPreviewEvent(const InterruptWork& Work, ULONG Value) {
  // The low 16 bits name the completed inputs; bit 16 + j, stored as 0 or 1 in the destination
  // byte, tells SourceOf which buffer or half input j filled.
  const ULONG completed = Value & 0xFFFF;
  const ULONG filledFirst = Value >> 16;
  for (ULONG j = 0; j < kPreviewInputs; ++j) {
    if ((completed & (1u << j)) == 0 || Work.Pins[j] == nullptr) continue;
    StreamContext* stream = StreamOf(Work.Pins[j]);
    if (stream == nullptr) continue;
    if (Work.StreamPointers[j] == nullptr) {
      // No buffer to put the picture in: count it, so the picture numbers show the gap and the
      // drop count says why.
      AddShared<ULONGLONG>(stream->PictureCount, 1);
      AddShared<ULONGLONG>(stream->DropCount, 1);
      continue;
    }
    if (Work.Destinations[j] != nullptr) *Work.Destinations[j] = static_cast<UCHAR>((filledFirst >> j) & 1);
    // The picture number from the shared count becomes the fill's Sequence. MarkDrops records the
    // current drop count against it for the fill's DropsBefore.
    Work.SequenceNumbers[j] = AddShared<ULONGLONG>(stream->PictureCount, 1);
    MarkDrops(stream->DropMarks, Work.SequenceNumbers[j], LoadShared(stream->DropCount));
    // Taking and clearing the restart flag in one exchange gives the restart to only one picture.
    Work.Discontinuities[j] = ExchangeShared<UCHAR>(stream->RestartFlag, 0);
    Work.DoneFlags[j] = 1;
  }
}

void TW5864_OnInterruptEvent(PKSPIN* Pins, PKSSTREAM_POINTER* StreamPointers, PVOID, PVOID, PUCHAR* Destinations,
                             ULONG* FilledLengths, ULONGLONG* SequenceNumbers, UCHAR* DoneFlags, UCHAR* Discontinuities,
                             CDevice* Device, ULONG Status, ULONG Value) {
  const InterruptWork work{Device,          Pins,      StreamPointers, Destinations, FilledLengths,
                           SequenceNumbers, DoneFlags, Discontinuities};
  // Preview and audio work runs only on their status bits, while the encoder handler is called for
  // every event and receives the status itself.
  if (Status & tw5864::kEventPreview) TW5864_OnPreviewEvent(work, Value);
  if (Status & tw5864::kEventAudio) TW5864_OnAudioEvent(work, Value);
  TW5864_OnEncoderEvent(work, Status, Value);
}
