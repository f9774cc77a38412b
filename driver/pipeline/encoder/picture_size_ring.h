// The statistics of delivered picture sizes: the completion thread of a stream records each
// delivered buffer, the scheduler averages them for the rate control.
#pragma once

#include "driver/pipeline/encoder/encoder_work_area.h"

void RecordPictureSize(PictureSizeRing& Ring, ULONG DataUsed);
// Average size in bits of the recorded pictures (the last 256 once the ring is full); 0 when
// nothing is recorded yet.
ULONGLONG AveragePictureBits(const PictureSizeRing& Ring);
