// The engine reported a finished picture (status 0x02): the stream's buffer receives the driver's
// headers joined with the engine's first word, the payload length word and the payload, copied
// out of the common buffer before the engine is started again.
//
// Layout written at the buffer's data: h header bytes (emulation prevention already applied,
// parameter sets padded to whole words), a native 32-bit word L (bit 31 for an IDR picture, bits
// 0-30 the payload length D), then D payload bytes as the engine wrote them. The slot's out
// length is h. D never exceeds what the engine produced, and h + 4 + D never exceeds the pin
// buffer: the smaller of the negotiated format size (width x height x bit count / 8) and the
// buffer's frame extent. A header that does not fit leaves h = 0 (an empty delivery).
#pragma once

#include "driver/pipeline/interrupt_work.h"

// The length word L behind the header.
constexpr ULONG kLengthWordIdr = 0x80000000;
constexpr ULONG kLengthWordPayload = 0x7FFFFFFF;

// Payload bytes behind the engine's first word for a length of EngineBits from the start of it.
ULONG EnginePayloadBytes(ULONG EngineBits);

// EngineBits is the length register's value (limited to 0x300000 by the interrupt routine).
void TW5864_CompleteEncoderPicture(const InterruptWork& Work, ULONG EngineBits);
