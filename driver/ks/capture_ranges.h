// Data ranges of the capture pins: the video range builder and the audio range lists.
#pragma once

#include "driver/hw/board.h"
#include "platform/ks/ks.h"

struct VideoSubtype {
  GUID subtype;
  DWORD fourCC;
  WORD bitCount;
};
extern const VideoSubtype kYv12;
extern const VideoSubtype kH264;
extern const VideoSubtype kX264;

KS_DATARANGE_VIDEO MakeVideoRange(const VideoSubtype& subtype, LONG width, LONG height, ULONG standards,
                                  LONGLONG minFrameInterval, LONGLONG maxFrameInterval, LONGLONG avgTimePerFrame,
                                  LONG minBitsPerSecond, LONG maxBitsPerSecond, DWORD bitRate, ULONG sampleSize);

struct AudioRangeList {
  ULONG count;
  const PKSDATARANGE* ranges;
};
// Mono 16/8 kHz without the DirectSound patch; one stereo 48 kHz range for 2; four stereo for 3.
AudioRangeList AudioCaptureRanges(ULONG directSoundPatch);
// One stereo 48 kHz range (the virtual audio capture pin).
const PKSDATARANGE* StereoAudioRanges();
// The analog audio input pin's single range.
const PKSDATARANGE* AnalogAudioRanges();
