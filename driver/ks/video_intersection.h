// Intersection of a caller's video range with one of the pin's: the format the pin would accept,
// built from the pin's range and a few card settings.
#pragma once

#include "platform/ks/ks.h"

struct VideoIntersectSettings {
  bool Interleaved;       // VIDEOINFOHEADER2 interlace flags 5
  ULONG EncoderProfile;   // settings of stream 0, for the MPEG-2 video header
  ULONG EncoderLevel;
};

// STATUS_NO_MATCH, STATUS_BUFFER_OVERFLOW (BufferSize 0) or STATUS_BUFFER_TOO_SMALL with *DataSize
// set to the format's size, or STATUS_SUCCESS with the format written.
NTSTATUS IntersectVideoRanges(const KSDATARANGE* CallerRange, const KSDATARANGE* PinRange,
                              const VideoIntersectSettings& Settings, ULONG BufferSize, PVOID Data, PULONG DataSize);

// The MPEG-2 video header's profile and level codes for the encoder's profile and level settings.
ULONG Mpeg2ProfileCode(ULONG Profile);
ULONG Mpeg2LevelCode(ULONG Level);
