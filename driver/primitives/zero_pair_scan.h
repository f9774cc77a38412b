// The bulk step of emulation prevention: copy bytes while no two consecutive zero bytes appear, in
// one version per instruction set; the routine picks the widest one the processor has, once.
#pragma once

#include "platform/kernel/wdm.h"

// Copies pFrom[0, k) to pTo and returns k, where pFrom[0, k) holds no two consecutive zero bytes
// and either a zero pair starts at k or k is nBytes (the vector versions) or nBytes - 1 (the plain
// one, which leaves the last byte). It may also store bytes of pFrom[k, nBytes) at the same
// offsets of pTo; the caller overwrites them.
using COPY_UNTIL_ZERO_PAIR_ROUTINE = SIZE_T (*)(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes);

SIZE_T CopyUntilZeroPairPortable(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes);
#if defined(__x86_64__)
SIZE_T CopyUntilZeroPairSse2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes);
SIZE_T CopyUntilZeroPairAvx2(PUCHAR pTo, const UCHAR* pFrom, SIZE_T nBytes);
#endif

COPY_UNTIL_ZERO_PAIR_ROUTINE ChooseCopyUntilZeroPair();
