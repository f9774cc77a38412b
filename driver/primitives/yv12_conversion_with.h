// The YV12 conversion with a chosen chroma splitter, so that tests can run every version.
#pragma once

#include "driver/primitives/chroma_split.h"

ULONG ConvertChip420ToYv12With(SPLIT_CHROMA_ROUTINE SplitChromaPairs, const UCHAR* pSource, ULONG nWidth, ULONG nHeight,
                               PUCHAR pDestination, ULONG nDestinationSize);
