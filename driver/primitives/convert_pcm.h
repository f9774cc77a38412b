// Conversion of a block of PCM samples between channel counts, bit depths and sample rates.
#pragma once

#include "platform/kernel/wdm.h"

// Converts nSourceBytes of interleaved PCM (1 or 2 channels, 8 or 16 bits) to the destination
// layout. The destination holds G = nDestinationRate x F / nSourceRate frames (integer), F being
// the whole source frames. When pDestination is null or *pDestinationBytes is smaller than G
// frames, stores the bytes needed and returns 0; otherwise stores them, converts and returns 1.
// Returns 0 without writing the destination for an invalid argument, an empty result, or when a
// temporary row cannot be allocated.
//
// Each channel is resampled as a one-row image: 8-bit samples are picked by nearest neighbour,
// 16-bit samples are area-averaged (when the source rate is the lower, after repeating each sample
// at least twice, and as often as it takes to reach G). A mono source feeds both channels of a
// stereo destination; a stereo source gives its first channel to a mono destination.
BOOLEAN TW5864_ConvertPcm(const void* pSource, ULONG nSourceBytes, ULONG nSourceChannels, ULONG nSourceBits,
                          ULONG nSourceRate, PVOID pDestination, PULONG pDestinationBytes, ULONG nDestinationChannels,
                          ULONG nDestinationBits, ULONG nDestinationRate);
