// Video capture pin SetDeviceState: the stream follows the pin through the card's slot machinery,
// then the pin's own counters restart as the state table says.
#include <cstring>

#include "driver/core/stream_slots.h"
#include "driver/core/device.h"
#include "driver/ks/video_pin_dispatch.h"

namespace {

bool EntersPauseFromIdle(KSSTATE to, KSSTATE from) {
  return to == KSSTATE_PAUSE && (from == KSSTATE_STOP || from == KSSTATE_ACQUIRE);
}

}  // namespace

NTSTATUS VideoCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
  NTSTATUS status = CPCIBaseDevice_OnPinStateChange(Pin, ToState, FromState);
  if (!NT_SUCCESS(status)) return status;
  StreamContext* stream = &VideoPinContextOf(Pin)->Stream;
  // The picture number, drop count and restart flag move under the deferred-call lock.
  KIRQL irql;
  KeAcquireSpinLock(&stream->Device->m_DpcLock, &irql);
  if (ToState != KSSTATE_RUN) {
    std::memset(&stream->Statistics, 0, sizeof stream->Statistics);
    stream->Statistics.FirstFrame = TRUE;
  }
  if (EntersPauseFromIdle(ToState, FromState)) {
    stream->PictureCount = 0;
    stream->DropCount = 0;
  }
  stream->RestartFlag = 1;
  KeReleaseSpinLock(&stream->Device->m_DpcLock, irql);
  return status;
}
