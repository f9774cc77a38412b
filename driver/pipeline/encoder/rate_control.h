// The software rate control: moves a stream's QP one step per picture towards its bit target,
// within a band of 4 around a centre QP that itself drifts slowly between 16 and 38.
#pragma once

#include "driver/pipeline/encoder/encoder_work_area.h"

// AverageBits 0 means nothing to go by: the QP is left alone.
void AdjustQpForTarget(EncoderStream& Stream, ULONGLONG AverageBits);
