// The bulk step of emulation prevention: copy bytes up to the first one that needs a prevention
// byte in front of it, in one version per instruction set; the routine picks the widest one the
// processor has, once.
#pragma once

#include "platform/kernel/wdm.h"

// Copies pFrom[0, k) to pTo and returns k, where k is the first offset whose byte is 00-03 with
// two zero bytes before it (counting the nTrailingZeros zeros, 0-2, that end the output before
// pFrom), or nBytes when there is none. It may also store bytes of pFrom[k, nBytes) at the same
// offsets of pTo; the caller overwrites them.
using COPY_UNTIL_ESCAPE_ROUTINE = SIZE_T (*)(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros);

SIZE_T CopyUntilEscapePortable(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros);
#if defined(__x86_64__)
SIZE_T CopyUntilEscapeSse2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros);
SIZE_T CopyUntilEscapeAvx2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes, ULONG nTrailingZeros);
#endif

COPY_UNTIL_ESCAPE_ROUTINE ChooseCopyUntilEscape();
