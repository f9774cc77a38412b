// The encoder's part of the chip work area: the per-board engine state and the encoder stream table.
// Stream s = 0..7 is the main stream of input s (slot 8 + s), s = 8..15 the secondary stream of
// input s - 8 (slot 8 + s).
#pragma once

#include "platform/kernel/wdm.h"

constexpr ULONG kEncoderStreams = 16;
constexpr ULONG kPictureSizeRingEntries = 256;
constexpr LONG kNoInputFrame = -1;  // a stream's pending input frame when none waits for it
// The current-picture word: stream + 1 in the low bits, this bit for an IDR picture.
constexpr ULONG kCurrentIdrPicture = 0x80000000;
constexpr ULONG kCurrentPictureStream = 0x7FFFFFFF;

// The sizes of the last 256 delivered pictures of a stream, which the rate control averages.
// Written by the stream's completion thread, read by the scheduler: every access is atomic.
struct PictureSizeRing {
  ULONG Sizes[kPictureSizeRingEntries];  // DataUsed of each delivered buffer, in bytes
  ULONG WriteIndex;                      // 0-255; the ring is full once the entry here is non-zero
  ULONGLONG Sum;                         // of Sizes
};

struct EncoderStream {
  ULONG Width;
  ULONG Height;
  ULONG GopLength;    // pictures per IDR period, 1-255
  ULONG GopPosition;  // index of the next picture in its period; 0 makes it an IDR picture
  // Decimation: picture n is encoded when bit ((n mod period) mod 32) of the mask is set.
  ULONG FrameMask;
  ULONG MaskPeriod;
  ULONGLONG PictureCounter;  // pictures offered to the mask
  ULONG RateControlMode;     // 0 constant QP, 1 driver rate control
  ULONG CurrentQp;           // QP of the next picture
  ULONG IdrQp;               // QP of the last IDR picture; the picture parameter set carries it
  ULONG CentreQp;            // middle of the band the rate control moves the QP in
  ULONG BandCounter;         // rate-control hysteresis
  ULONG TargetBitsPerPicture;
  ULONG ReferenceParity;   // which of the stream's two reference buffers the next picture writes
  LONG PendingInputFrame;  // captured frame (0-3) of the input waiting for this stream, or -1
  ULONG KeyFrameRequest;   // 1 asks for an IDR picture next; the scheduler takes it back to 0
  ULONG EmptyDeliveries;   // pictures delivered empty because the copy block could not be had
  PictureSizeRing Sizes;
};

struct EncoderWorkArea {
  ULONG CurrentPicture;  // 0 while the engine is idle, else stream + 1, bit 31 for an IDR picture
  ULONG TickCount;       // periodic ticks since the current picture was started
  ULONG RotatingInput;   // the input the search for a captured frame starts at
  EncoderStream Streams[kEncoderStreams];
};
