#pragma once

#include "sim/tw5864/h264/coded_block_map.h"
#include "sim/tw5864/h264/deblock_luma_lanes.h"
#include "sim/tw5864/h264/picture.h"

namespace sim::tw5864::h264 {

// The H.264 in-loop deblocking filter over a whole constructed picture, as a decoder applies it
// with deblocking_filter_control_present_flag = 0 (filter on, offsets 0) and one QP for every
// macroblock. Every inter macroblock of this encoder predicts from the same reference with motion
// vector 0, so the boundary strength depends only on intra coding and coded coefficients.
// Luma edges go 16 samples at a time where the processor has a vector tier.
void DeblockPicture(FrameBuffer& picture, const CodedBlockMap& blocks, int qp);
// The scalar filter alone, which the vector one must agree with.
void DeblockPicturePortable(FrameBuffer& picture, const CodedBlockMap& blocks, int qp);
// With one luma tier of DeblockLumaTiers() (chroma in vector lanes), for holding each to the scalar filter.
void DeblockPictureWithLumaTier(FrameBuffer& picture, const CodedBlockMap& blocks, int qp, DeblockLumaRoutine tier);

}  // namespace sim::tw5864::h264
