// How the per-stream settings reach the encoder stream table: the rules that turn a setting into
// table values, and the application of every pending setting of a stream.
#pragma once

#include "driver/core/device.h"
#include "driver/pipeline/encoder/encoder_work_area.h"
#include "driver/hw/board.h"

// Takes a pending setting back to its plain value; false when none is pending. A value stored
// again meanwhile stays pending, so it is applied next time rather than lost.
bool TakePendingSetting(ULONG& Setting, ULONG* Value);

// Quality 0-10000 to QP 38-16.
ULONG QualityToQp(ULONG Quality);
// GOP length 1-255; 0 behaves as 1.
ULONG ClampGopLength(ULONG Gop);

struct FrameDecimation {
  ULONG Mask;
  ULONG Period;
};
// Encodes FramesPerSecond (at least 1) pictures of each second of the standard's frame rate.
FrameDecimation DecimationForAverageRate(ULONG FramesPerSecond, bool Standard625);
// Target bits per picture for a bit rate: per second of 30 (480/240 lines) or 25 (576/288 lines)
// pictures; any other height keeps the current target.
ULONG BitRateTarget(ULONG BitsPerSecond, ULONG Height, ULONG CurrentTarget);

// The defaults of a stream at video start.
void ResetEncoderStream(EncoderStream& Stream, ULONG StreamIndex, bool Standard625);

// Applies the stream's pending resolution, skip, average frame rate, GOP, rate-control mode,
// quality and bit rate, clearing their marks; with Announce each applied value is printed.
void TW5864_ApplyEncoderSettings(CDevice* Device, ULONG StreamIndex, bool Announce);
// The stream table starts from the defaults of the standard; a stored setting someone chose (one
// that differs from the registry's default, whether set while stopped or saved before the last
// start) is marked so that the next application puts it in force again.
void TW5864_MarkChosenEncoderSettings(CDevice* Device, ULONG StreamIndex);
// Takes the stream's key-frame request: true when the next picture must be an IDR picture.
bool TW5864_TakeKeyFrameRequest(CDevice* Device, ULONG StreamIndex);
