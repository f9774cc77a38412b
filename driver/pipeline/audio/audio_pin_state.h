// The audio path's state of a capture pin. It lives in the fields that the pin dispatch allocates
// in the audio pin context: the staging buffer accumulates samples until a packet is full, the
// three cursors hold the accumulation level, the packet count and the drift reference time, and
// the two sample counters, which the pin zeroes for every new stream, count the blocks and bytes
// the stream has had since (dropped ones included: the drift compensation weighs them against the
// clock).
#pragma once

#include "driver/core/stream_context.h"

inline AudioPinContext& AudioPinOf(StreamContext& Stream) { return reinterpret_cast<AudioPinContext&>(Stream); }

inline ULONGLONG& AccumulatedBytes(AudioPinContext& Pin) { return Pin.Cursors[0]; }
inline ULONGLONG& PacketCount(AudioPinContext& Pin) { return Pin.Cursors[1]; }
inline ULONGLONG& DriftReferenceTime(AudioPinContext& Pin) { return Pin.Cursors[2]; }  // a clock time
inline ULONGLONG& StreamBlocks(AudioPinContext& Pin) { return Pin.SampleCounters[0]; }
inline ULONGLONG& StreamBytes(AudioPinContext& Pin) { return Pin.SampleCounters[1]; }

// The hardware path delivers 16-bit mono at the chip's 8 kHz or doubled to 16 kHz, in packets of
// 32 ms; any other format (the stereo ranges of the DirectSound patch) gets no packets from it.
constexpr ULONG kAudioChipRate = 8000;
constexpr ULONG kAudioDoubledRate = 16000;

inline bool TW5864_IsHardwareAudioFormat(const AudioPinContext& Pin) {
  return Pin.Channels == 1 && Pin.BitsPerSample == 16 &&
         (Pin.SamplesPerSecond == kAudioChipRate || Pin.SamplesPerSecond == kAudioDoubledRate);
}

// 32 ms of samples: 512 bytes at 8 kHz, 1024 at 16 kHz.
inline ULONG TW5864_AudioPacketBytes(const AudioPinContext& Pin) {
  return Pin.SamplesPerSecond == kAudioDoubledRate ? 1024 : 512;
}

// The time, in 100 ns units, that this many bytes of the pin's 16-bit mono samples last.
inline LONGLONG TW5864_AudioBytesDuration(const AudioPinContext& Pin, ULONGLONG Bytes) {
  return static_cast<LONGLONG>(Bytes * 5'000'000 / Pin.SamplesPerSecond);
}
