/*
 * Completes each buffer of the virtual video pin: header flags, a presentation time and duration
 * from the stream clock, a KS_FRAME_INFO extended header when the header has room, and the byte
 * count of the pushed picture or of a no-signal screen. The rate used for timing is estimated from
 * the clock interval since Timing.LastClockTime. TW5864_ChooseVirtualFrameRate filters that
 * estimate before TW5864_NextPresentationTime steps the time. A discontinuous push is remembered
 * in the stream and flagged on the next buffer.
 */
#include "driver/pipeline/virtual/virtual_video_fill.h"

#include "driver/core/device.h"
#include "driver/hw/board.h"
#include "driver/pipeline/preview/presentation_time.h"
#include "driver/pipeline/virtual/no_signal_screen.h"
#include "driver/pipeline/virtual/virtual_rate.h"

namespace {

constexpr ULONG kFrameInfoSize = 72;
// Pushed pictures follow the application's pace: a tight tolerance, and a quick return to the clock.
constexpr PresentationTimeRules kVirtualVideoRules = {10000, 5, 1'000'000, FALSE, TRUE};

// Reads a device setting with acquire semantics, keeping only the bits in kSettingValueMask.
ULONG Setting(const ULONG& word) { return ReadULongAcquire(&word) & kSettingValueMask; }

VirtualRateSettings RateSettings(const CDevice* device) {
  const ULONG frameRate = Setting(device->m_nCustomAnalogVideoFrameRateProperty);
  const bool interleaved = Setting(device->m_nCustomAnalogVideoInterleavedProperty) == 1;
  VirtualRateSettings settings{};
  // An interleaved 60 gives 30 * 1000 = 30000. An unset 0 stays 0, so the default for the line
  // standard applies.
  settings.ConfiguredRate = (interleaved ? frameRate / 2 : frameRate) * 1000;
  settings.Interleaved = interleaved;
  settings.Lines525 = TW5864_DecoderLineStandard(ReadULongAcquire(&device->m_nAnalogVideoDecoderStandardProperty)) ==
                      LineStandard::k525;
  settings.Fractional = FALSE;  // this chip reports no fractional-rate inputs
  return settings;
}

void StampTime(VideoPinContext* pin, PKSSTREAM_HEADER header) {
  StreamContext& stream = pin->Stream;
  const CDevice* device = stream.Device;
  header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  const LONGLONG now = stream.Clock->GetTime();
  // A LastClockTime of 0 means there was no earlier stamp, so there is no interval to estimate
  // from.
  const ULONG estimate =
      stream.Timing.LastClockTime == 0 ? 0 : TW5864_EstimateVirtualFrameRate(now - stream.Timing.LastClockTime);
  const ULONG rate = TW5864_ChooseVirtualFrameRate(stream.Timing, estimate, RateSettings(device));
  const PresentationStamp stamp =
      TW5864_NextPresentationTime(stream.Timing, now, TW5864_FrameStepForRate(rate), 0, kVirtualVideoRules);
  header->PresentationTime.Time = stamp.Time;
  header->Duration = stamp.Duration;
  // Variant C replaces the stamp with the clock's current time and a duration of 10^7 / frameRate,
  // doubled when interleaved: 20,000,000 / 30 = 666,666 units. The rate choice above has still
  // updated Timing.
  if (Setting(device->m_nCustomerVariantSwitchC) != 0) {
    const ULONG frameRate = Setting(device->m_nCustomAnalogVideoFrameRateProperty);
    const bool interleaved = Setting(device->m_nCustomAnalogVideoInterleavedProperty) == 1;
    header->PresentationTime.Time = stream.Clock->GetTime();
    if (frameRate != 0) {
      header->Duration = (interleaved ? 20'000'000LL : 10'000'000LL) / frameRate;
    } else {
      header->Duration = pin->AvgTimePerFrame;
    }
  }
}

void WriteFrameInfo(const StreamContext& stream, ULONGLONG sequence, ULONG frameCount, PKSSTREAM_HEADER header) {
  // A header too small for the extended header is left without it, and no error is reported.
  if (header->Size < sizeof(KSSTREAM_HEADER) + kFrameInfoSize) return;
  auto* info = reinterpret_cast<PKS_FRAME_INFO>(header + 1);
  info->ExtendedHeaderSize = kFrameInfoSize;
  info->dwFrameFlags = 0;
  info->PictureNumber = static_cast<LONGLONG>(sequence != 0 ? sequence : frameCount);
  info->DropCount = 0;
  (void)stream;
}

}  // namespace

ULONG TW5864_FillVirtualVideoFrame(VideoPinContext* Pin, PUCHAR Data, ULONG DataLength, ULONG FrameCount,
                                   PUCHAR Buffer, ULONG BufferSize, ULONGLONG Sequence, UCHAR Discontinuity,
                                   PKSSTREAM_HEADER Header) {
  StreamContext& stream = Pin->Stream;
  // Assigned rather than or'ed, so no flag survives from the buffer's previous use.
  Header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
  if (stream.DiscontinuityPending) {
    Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    stream.DiscontinuityPending = FALSE;
  }
  Header->PresentationTime.Numerator = 1;
  Header->PresentationTime.Denominator = 1;
  if (stream.Clock != nullptr) {
    StampTime(Pin, Header);
  } else {
    Header->PresentationTime.Time = 0;
    Header->Duration = 0;
  }
  WriteFrameInfo(stream, Sequence, FrameCount, Header);

  Header->DataUsed = 0;
  // The buffer has already been stamped; only its data is withheld.
  if (Discontinuity != 0) {
    stream.DiscontinuityPending = TRUE;
    return 0;
  }
  if (Buffer == nullptr) return 0;
  // A pushed payload shorter than the picture is no picture: the card says so.
  if (Data == nullptr || DataLength == kVirtualNoPicture || DataLength < Pin->FrameSize) {
    const BOOLEAN variantC = Setting(stream.Device->m_nCustomerVariantSwitchC) != 0;
    Header->DataUsed = TW5864_FillNoSignalScreen(Pin, variantC, Buffer, BufferSize);
  } else {
    // A picture longer than the buffer is reported as BufferSize bytes.
    Header->DataUsed = DataLength < BufferSize ? DataLength : BufferSize;
  }
  return Header->DataUsed;
}
