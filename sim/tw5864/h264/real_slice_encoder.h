// The card model's H.264 engine with real slice data: intra and inter prediction, the integer
// transform and CAVLC at the programmed QP, keeping each input's reference pictures.
#pragma once

#include <memory>

#include "sim/tw5864/h264/slice_data_encoder.h"

namespace sim::tw5864 {

std::unique_ptr<SliceDataEncoder> MakeRealSliceEncoder();

}  // namespace sim::tw5864
