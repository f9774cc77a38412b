// De-interleaving of the chip's Cb/Cr byte pairs into two planes, in one version per instruction
// set; the converter picks the widest one the processor has, once.
#pragma once

#include "platform/kernel/wdm.h"

// pCb[i] = pPairs[2i], pCr[i] = pPairs[2i + 1] for i < nPairs.
using SPLIT_CHROMA_ROUTINE = void (*)(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs);

void SplitChromaPairsPortable(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs);
#if defined(__x86_64__)
void SplitChromaPairsSse2(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs);
void SplitChromaPairsAvx2(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs);
void SplitChromaPairsAvx512(const UCHAR* pPairs, PUCHAR pCb, PUCHAR pCr, SIZE_T nPairs);
#endif

// The fastest version this processor runs.
SPLIT_CHROMA_ROUTINE ChooseSplitChromaRoutine();
