// Slices as the card delivers them: the engine's slice data for the test pattern of one input,
// main (704x480) and secondary (352x240) streams, a key picture every 30, at the driver's QP.
#pragma once

#include <cstdint>
#include <vector>

namespace primitives_bench {

std::vector<std::vector<std::uint8_t>> RealSlices(int pictures);

}  // namespace primitives_bench
