#include "driver/pipeline/encoder/encoder_scheduler.h"

#include "driver/hw/register_access.h"
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/pipeline/encoder/encoder_picture_start.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/encoder/encoder_settings.h"
#include "driver/pipeline/encoder/picture_size_ring.h"
#include "driver/pipeline/encoder/rate_control.h"
#include "driver/pipeline/osd_render.h"

namespace {

using namespace tw5864;

bool HasPin(const InterruptWork& Work, ULONG Stream) { return Work.Pins[SlotOfEncoderStream(Stream)] != nullptr; }

// A stream whose pin is gone (or not delivering) gives up the frame it waited for.
void ForgetStreamsWithoutPins(const InterruptWork& Work, EncoderWorkArea& Area) {
  for (ULONG Stream = 0; Stream < kEncoderStreams; ++Stream) {
    if (!HasPin(Work, Stream)) Area.Streams[Stream].PendingInputFrame = kNoInputFrame;
  }
}

bool AnyFramePending(const EncoderWorkArea& Area) {
  for (const EncoderStream& Stream : Area.Streams) {
    if (Stream.PendingInputFrame != kNoInputFrame) return true;
  }
  return false;
}

ULONG CapturingInputs(const CDevice* Device) {
  if (Device->m_nCustomerVariantSwitchA == 1) return 2;
  return TW5864_BoardInputs(Device);
}

// Two bits per engine input: inputs 0-7 in the low register's low half, 8-15 in the high one's.
ULONG RingWord(CDevice* Device, ULONG Low, ULONG High) {
  return (TW5864_ReadRegister(Device, Low) & 0xFFFF) | (TW5864_ReadRegister(Device, High) << 16);
}

// Looks, from the rotating input on, for an input whose ring holds a frame nobody consumed yet,
// and offers it to both streams of that input. Rotating keeps one busy input from starving the
// others.
void FindCapturedFrame(CDevice* Device, EncoderWorkArea& Area) {
  const ULONG Consumed = RingWord(Device, kInputConsumed, kInputConsumedHigh);
  const ULONG NextWrite = RingWord(Device, kInputNextWrite, kInputNextWriteHigh);
  const ULONG Inputs = CapturingInputs(Device);
  for (ULONG i = 0; i < Inputs; ++i) {
    const ULONG Input = (Area.RotatingInput + i) % Inputs;
    const ULONG Last = (Consumed >> (2 * Input)) & 3;
    if (((Last + 1) & 3) == ((NextWrite >> (2 * Input)) & 3)) continue;
    Area.Streams[Input].PendingInputFrame = static_cast<LONG>(Last);
    Area.Streams[Input + kSecondaryEncoderStreamFirst].PendingInputFrame = static_cast<LONG>(Last);
    Area.RotatingInput = (Input + 1) % Inputs;
    return;
  }
}

LONG LowestPendingStream(const InterruptWork& Work, const EncoderWorkArea& Area) {
  for (ULONG Stream = 0; Stream < kEncoderStreams; ++Stream) {
    if (HasPin(Work, Stream) && Area.Streams[Stream].PendingInputFrame != kNoInputFrame) return static_cast<LONG>(Stream);
  }
  return -1;
}

// Offers the picture to the stream's frame mask. A picture the mask leaves out is marked
// consumed in the input's ring so the input engine can reuse the slot.
bool DecimationSkips(CDevice* Device, EncoderStream& Stream, ULONG StreamIndex) {
  const ULONG Position = Stream.MaskPeriod == 0 ? 0 : static_cast<ULONG>(Stream.PictureCounter % Stream.MaskPeriod);
  ++Stream.PictureCounter;
  if (((Stream.FrameMask >> (Position % 32)) & 1) != 0) return false;
  const ULONG Shift = 2 * InputOfEncoderStream(StreamIndex);
  const ULONG Slot = static_cast<ULONG>(Stream.PendingInputFrame + 1) & 3;
  TW5864_WriteRegister(Device, kInputConsumed, (TW5864_ReadRegister(Device, kInputConsumed) & ~(3u << Shift)) | (Slot << Shift));
  Stream.PendingInputFrame = kNoInputFrame;
  return true;
}

}  // namespace

void TW5864_ScheduleEncoder(const InterruptWork& Work) {
  CDevice* Device = Work.Device;
  EncoderWorkArea& Area = EncoderAreaOf(Device);
  ForgetStreamsWithoutPins(Work, Area);
  if (!AnyFramePending(Area)) FindCapturedFrame(Device, Area);

  // The lowest-numbered waiting stream goes first; without a buffer to fill it keeps its frame
  // and is tried again at the next event.
  const LONG Next = LowestPendingStream(Work, Area);
  if (Next < 0) return;
  const ULONG StreamIndex = static_cast<ULONG>(Next);
  if (Work.StreamPointers[SlotOfEncoderStream(StreamIndex)] == nullptr) return;
  EncoderStream& Stream = Area.Streams[StreamIndex];

  TW5864_ApplyEncoderSettings(Device, StreamIndex, true);
  if (TW5864_TakeKeyFrameRequest(Device, StreamIndex)) Stream.GopPosition = 0;
  if (DecimationSkips(Device, Stream, StreamIndex)) return;
  if (Stream.RateControlMode == 1) AdjustQpForTarget(Stream, AveragePictureBits(Stream.Sizes));
  TW5864_RenderOsd(Device, InputOfEncoderStream(StreamIndex));
  TW5864_StartEncoderPicture(Device, StreamIndex);
}
