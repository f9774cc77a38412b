// The video capture pin: Create and Close, format negotiation, state changes, the dropped-frames
// property, and the dispatch and automation tables the video capture filters carry.
#pragma once

#include "driver/core/stream_context.h"
#include "platform/ks/ks.h"

NTSTATUS VideoCapturePin_Create(PKSPIN Pin, PIRP Irp);
NTSTATUS VideoCapturePin_Close(PKSPIN Pin, PIRP Irp);
// Stopped: checks the format against the range and installs the framing. Any other state: a
// dynamic change that may only widen the stride, refused with STATUS_INVALID_DEVICE_STATE.
NTSTATUS VideoCapturePin_SetDataFormat(PKSPIN Pin, PKSDATAFORMAT OldFormat, PKSMULTIPLE_ITEM OldAttributeList,
                                       const KSDATARANGE* DataRange, const KSATTRIBUTE_LIST* AttributeRange);
NTSTATUS VideoCapturePin_SetDeviceState(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
// Context is the filter; DataRange the caller's range, MatchingDataRange the pin's.
NTSTATUS VideoCapturePin_IntersectHandler(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                          PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                          PULONG DataSize);
// PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT.
NTSTATUS VideoCapturePin_GetDroppedFrames(PIRP Irp, PKSIDENTIFIER Property, PVOID Data);

extern const KSPIN_DISPATCH g_VideoCapturePinDispatch;
extern const KSAUTOMATION_TABLE g_VideoCapturePinAutomation;

// Video pins always ask for the stream header with its frame information.
constexpr ULONG kVideoStreamHeaderSize = sizeof(KS_VIDEO_STREAM_HEADER);

inline VideoPinContext* VideoPinContextOf(PKSPIN Pin) { return static_cast<VideoPinContext*>(Pin->Context); }
