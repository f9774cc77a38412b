// The driver's own H.264 headers: the engine produces only slice data, so the sequence and
// picture parameter sets (Baseline profile, level 3.0, CAVLC) and the slice header are written
// here. Each writer starts at Buffer[0] with the start code 00 00 00 01 and the NAL unit header
// byte and returns the length in bits from the start code on, including the stop bit and
// alignment of the parameter sets. The bytes are the raw RBSP: emulation prevention is the
// caller's.
#pragma once

#include "platform/kernel/wdm.h"

// Room a writer may need, whatever its arguments.
constexpr ULONG kMaxSequenceParameterSetBytes = 32;
constexpr ULONG kMaxPictureParameterSetBytes = 16;
constexpr ULONG kMaxSliceHeaderBytes = 24;  // also holds the whole 32-bit word of the last bit

ULONG TW5864_WriteSequenceParameterSet(PUCHAR Buffer, ULONG Width, ULONG Height);
ULONG TW5864_WritePictureParameterSet(PUCHAR Buffer, ULONG Qp);
// No stop bit and no alignment: the engine's slice data continues at the next bit.
ULONG TW5864_WriteSliceHeader(PUCHAR Buffer, ULONG FrameNumber, ULONG OrderCount, LONG QpDelta, BOOLEAN PSlice,
                              BOOLEAN Idr);
