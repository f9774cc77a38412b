#include "driver/pipeline/encoder/h264_bit_writer.h"

#include <cstdint>

void PutBits(H264BitWriter& Writer, ULONG Value, ULONG Count) {
  for (ULONG i = Count; i-- > 0;) {
    const ULONG Byte = Writer.Bits / 8;
    const ULONG Shift = 7 - Writer.Bits % 8;
    if (Shift == 7) Writer.Buffer[Byte] = 0;
    Writer.Buffer[Byte] |= static_cast<UCHAR>(((Value >> i) & 1) << Shift);
    ++Writer.Bits;
  }
}

void PutUnsignedGolomb(H264BitWriter& Writer, ULONG Value) {
  // codeNum + 1 written in binary after as many zeros as it has bits beyond the first.
  const ULONGLONG Code = static_cast<ULONGLONG>(Value) + 1;
  ULONG Length = 0;
  while ((Code >> (Length + 1)) != 0) ++Length;
  PutBits(Writer, 0, Length);
  PutBits(Writer, 1, 1);
  PutBits(Writer, static_cast<ULONG>(Code), Length);
}

void PutSignedGolomb(H264BitWriter& Writer, LONG Value) {
  // -2^31 has no 32-bit code number; its neighbour stands in.
  const LONGLONG Wide = Value == INT32_MIN ? INT32_MIN + 1 : Value;
  PutUnsignedGolomb(Writer, static_cast<ULONG>(Wide > 0 ? 2 * Wide - 1 : -2 * Wide));
}

void PutTrailingBits(H264BitWriter& Writer) {
  PutBits(Writer, 1, 1);
  while (Writer.Bits % 8 != 0) PutBits(Writer, 0, 1);
}

void PutNalStart(H264BitWriter& Writer, UCHAR NalHeader) {
  PutBits(Writer, 1, 32);
  PutBits(Writer, NalHeader, 8);
}
