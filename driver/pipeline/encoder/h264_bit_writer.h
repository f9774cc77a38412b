// Writes an H.264 bit string into a byte buffer, most significant bit first, with the standard's
// Exp-Golomb codes. Each byte is cleared when its first bit is written, so the buffer need not be.
#pragma once

#include "platform/kernel/wdm.h"

struct H264BitWriter {
  PUCHAR Buffer;
  ULONG Bits;  // written so far
};

// Count = 0..32; only the low Count bits of Value are written.
void PutBits(H264BitWriter& Writer, ULONG Value, ULONG Count);
void PutUnsignedGolomb(H264BitWriter& Writer, ULONG Value);  // ue(v)
void PutSignedGolomb(H264BitWriter& Writer, LONG Value);     // se(v)
// rbsp_trailing_bits: the stop bit, then zeros to the byte boundary.
void PutTrailingBits(H264BitWriter& Writer);
// The start code 00 00 00 01 and the NAL unit header byte.
void PutNalStart(H264BitWriter& Writer, UCHAR NalHeader);
