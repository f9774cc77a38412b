// One audio block of the chip: how many of its bytes a stream takes, so that the samples taken keep
// pace with the pin's reference clock, and the samples themselves.
#pragma once

#include "platform/kernel/wdm.h"

// A block holds 249 new samples (498 bytes) of the chip's 8 kHz clock; the rest repeats the last.
constexpr ULONG kAudioBlockSamples = 249;
constexpr ULONG kAudioBlockNominalBytes = 2 * kAudioBlockSamples;
constexpr ULONG kAudioBlockMostSamples = kAudioBlockSamples + 1;

// The bytes the 8 kHz source should have produced between the drift reference and Now.
ULONGLONG TW5864_ExpectedAudioBytes(LONGLONG ReferenceTime, LONGLONG Now);

// What the next block contributes given the bytes the stream has had so far: 498, or 496 (one sample fewer)
// when the stream is more than a block ahead of the clock, or 500 (the last sample twice) when it
// is more than a block behind.
ULONG TW5864_AudioBlockContribution(ULONGLONG StreamBytes, ULONGLONG ExpectedBytes);

// The Bytes / 2 samples a block contributes, read from the block (which the chip writes, so it is
// only read); a 500-byte contribution repeats the block's last new sample. Samples holds
// kAudioBlockMostSamples. Returns the count.
ULONG TW5864_ReadAudioBlock(const UCHAR* Block, ULONG Bytes, SHORT* Samples);
