#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/tw5864/h264/slice_encoder.h"
#include "tests/sim/h264/synthetic_video.h"

namespace sim::tw5864::h264::testing {

// An Annex B stream of `pictures` pictures (an IDR picture every `gopLength`), built the way the
// driver and the engine build it, with everything a test compares it against.
struct EncodedSequence {
  std::vector<uint8_t> annexB;
  std::vector<std::vector<uint8_t>> sources;          // packed I420 per picture
  std::vector<std::vector<uint8_t>> reconstructions;  // the engine's reference after each picture
  std::vector<EncodeResult> results;
};

EncodedSequence EncodeSequence(SyntheticVideo& video, int pictures, int gopLength, int qp);

}  // namespace sim::tw5864::h264::testing
