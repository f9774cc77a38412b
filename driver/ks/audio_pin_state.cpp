// Audio capture pin SetDeviceState: the stream follows the pin through the card's slot machinery,
// then the pin's and the card's audio counters restart as the state table says.
#include <cstring>

#include "driver/core/stream_slots.h"
#include "driver/ks/audio_pin_dispatch.h"

NTSTATUS AudioCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState) {
  NTSTATUS status = CPCIBaseDevice_OnPinStateChange(Pin, ToState, FromState);
  if (!NT_SUCCESS(status)) return status;
  AudioPinContext* context = AudioPinContextOf(Pin);
  StreamContext* stream = &context->Stream;
  CDevice* device = stream->Device;
  KIRQL irql;
  KeAcquireSpinLock(&device->m_DpcLock, &irql);
  if (ToState != KSSTATE_RUN) {
    std::memset(&stream->Statistics, 0, sizeof stream->Statistics);
    stream->Statistics.FirstFrame = TRUE;
    device->m_nCustomAnalogAudioTotalOutputFrames = 0;
    device->m_nCustomAnalogAudioTotalOutputBytes = 0;
  }
  if (ToState == KSSTATE_PAUSE && (FromState == KSSTATE_STOP || FromState == KSSTATE_ACQUIRE)) {
    context->SampleCounters[0] = 0;
    context->SampleCounters[1] = 0;
  }
  // The stop's flush returned a partly filled buffer: the next stream starts on an empty one.
  if (ToState == KSSTATE_STOP) context->VirtualFillLevel = 0;
  stream->RestartFlag = 1;
  KeReleaseSpinLock(&device->m_DpcLock, irql);
  return status;
}
