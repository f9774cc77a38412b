// The audio fill step of slots 24-31: the event handler has already written the samples, so this
// only completes the stream header at PASSIVE_LEVEL.
#include "driver/pipeline/audio/audio_pin_state.h"
#include "driver/pipeline/delivery_counters.h"
#include "driver/pipeline/audio/audio_presentation_time.h"
#include "driver/pipeline/audio_control.h"

namespace {

constexpr ULONG kTimeFlags = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

void ClearTime(PKSSTREAM_HEADER header) {
  header->OptionsFlags &= ~kTimeFlags;
  header->PresentationTime.Time = 0;
  header->Duration = 0;
}

// The event handler left in the header's time the clock time at which the packet's last sample
// arrived; a flushed buffer has lost it and takes the clock's time now.
void StampPresentationTime(StreamContext* stream, PKSSTREAM_HEADER header) {
  if (stream->Clock == nullptr) {
    ClearTime(header);
    return;
  }
  LONGLONG arrival = header->PresentationTime.Time;
  if (arrival == 0) arrival = stream->Clock->GetTime();
  const LONGLONG duration = TW5864_AudioBytesDuration(AudioPinOf(*stream), header->DataUsed);
  header->OptionsFlags |= kTimeFlags;
  header->PresentationTime.Time = TW5864_NextAudioPresentationTime(stream->Timing, arrival, duration);
  header->Duration = duration;
}

}  // namespace

void TW5864_FillAudioFrame(StreamContext* Stream, PUCHAR Destination, ULONG FilledLength, ULONG /*FrameCount*/,
                           PUCHAR Buffer, ULONG BufferSize, ULONGLONG /*SequenceNumber*/, UCHAR Discontinuity,
                           PKSSTREAM_HEADER Header) {
  // A break before this buffer (a restart, a dropped packet, a flush) is shown on the next buffer
  // that carries samples.
  if (Discontinuity != 0) Stream->DiscontinuityPending = TRUE;
  const bool carriesSamples = Destination != nullptr && Buffer != nullptr && FilledLength != 0 &&
                              FilledLength <= BufferSize && TW5864_IsHardwareAudioFormat(AudioPinOf(*Stream));
  if (!carriesSamples) {
    Header->DataUsed = 0;
    ClearTime(Header);
    return;
  }
  Header->DataUsed = FilledLength;
  if (Stream->StreamSlot >= kAudioSlotFirst && Stream->StreamSlot < static_cast<ULONG>(kStreamSlots)) {
    TW5864_CountDelivery(Stream->Device->m_nCustomPreviewAudioFrameCountsProperty, Stream->StreamSlot - kAudioSlotFirst);
  }
  if (Stream->DiscontinuityPending) {
    Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    Stream->DiscontinuityPending = FALSE;
  }
  StampPresentationTime(Stream, Header);
}
