// The audio capture pin: Create and Close, format negotiation, state changes and the dispatch
// table the audio capture filters carry.
#pragma once

#include "driver/core/stream_context.h"
#include "platform/ks/ks.h"

NTSTATUS AudioCapturePin_Create(PKSPIN Pin, PIRP Irp);
NTSTATUS AudioCapturePin_Close(PKSPIN Pin, PIRP Irp);
// Only a stopped pin takes a format.
NTSTATUS AudioCapturePin_SetDataFormat(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                       const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange);
NTSTATUS AudioCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
// Context is the filter; DataRange the caller's range, MatchingDataRange the pin's.
NTSTATUS AudioCapturePin_IntersectHandler(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                          PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                          PULONG DataSize);

extern const KSPIN_DISPATCH g_AudioCapturePinDispatch;

inline AudioPinContext* AudioPinContextOf(PKSPIN Pin) { return static_cast<AudioPinContext*>(Pin->Context); }

// The wave format that follows the format header; false when the format is too short for it.
bool ReadWaveFormat(const KSDATAFORMAT* Format, WAVEFORMATEX* Wave);
