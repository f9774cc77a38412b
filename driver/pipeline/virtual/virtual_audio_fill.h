// The virtual audio pin's side of a pushed block: the source rate the pushes keep, the block
// converted to the pin's format, and the timing of each buffer the samples complete.
#pragma once

#include "driver/core/stream_context.h"

// Samples of a pushed block: 16-bit stereo at the source rate, 1024 frames.
constexpr ULONG kVirtualAudioBlockBytes = 4096;

// The source rate of a block pushed now: detected from the interval since the previous block of
// 1024 frames, else the last detected rate, else Configured, else 48000.
ULONG TW5864_VirtualAudioSourceRate(AudioPinContext* Pin, LONGLONG Now, ULONG BlockBytes, ULONG Configured);

// Converts Bytes bytes of the block (null: silence) at SourceRate into the pin's format at Out,
// never past OutCapacity; returns the bytes written.
ULONG TW5864_ConvertVirtualAudioBlock(const AudioPinContext* Pin, const UCHAR* Block, ULONG Bytes, ULONG SourceRate,
                                      BOOLEAN VariantC, PUCHAR Out, ULONG OutCapacity);

// Completes a buffer holding DataUsed bytes: flags, presentation time (clock + 120 ms) and the
// duration of those samples at the pin's rate.
void TW5864_FillVirtualAudioFrame(AudioPinContext* Pin, ULONG DataUsed, PKSSTREAM_HEADER Header);
