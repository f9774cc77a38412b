#pragma once

#include <cstdint>
#include <vector>

namespace sim::tw5864::h264 {

// Absolute differences between a macroblock and its zero-motion prediction, split the way the
// coder decides what it can leave out: per 4x4 luma block and per 8x8 chroma component.
struct MacroblockSads {
  int32_t luma4x4[16];  // raster order of the blocks in the macroblock
  int32_t luma;         // the whole 16x16 block
  int32_t chroma[2];    // Cb, Cr
  int32_t chroma4x4[2][4];  // Cb, Cr: the 4x4 blocks in raster order
};

struct MacroblockSamples {
  const uint8_t* planes[3];  // Y, Cb, Cr of the macroblock's top-left sample
  int strides[3];
};

// Chosen once for the processor (vector tiers where the processor has them); every tier gives
// the same sums.
void ComputeMacroblockSads(const MacroblockSamples& source, const MacroblockSamples& prediction,
                           MacroblockSads& sads);
// The plain loops the vector tiers must agree with.
void ComputeMacroblockSadsPortable(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                   MacroblockSads& sads);
// Every tier this processor can run, for tests to compare.
using MacroblockSadRoutine = void (*)(const MacroblockSamples&, const MacroblockSamples&, MacroblockSads&);
std::vector<MacroblockSadRoutine> MacroblockSadTiers();

// The sums of a whole row of macroblocks (mbCount of them from `source` and `prediction`, which
// point at the row's first macroblock), into sads[0..mbCount). Walking each stripe of four luma
// rows (and the chroma rows) across the picture keeps the memory streams few enough for the
// processor's prefetchers, where macroblock by macroblock every row of both pictures is a stream.
void ComputeMacroblockRowSads(const MacroblockSamples& source, const MacroblockSamples& prediction, int mbCount,
                              MacroblockSads* sads);
// Macroblock by macroblock with the plain loops, the reference for the row routine.
void ComputeMacroblockRowSadsPortable(const MacroblockSamples& source, const MacroblockSamples& prediction,
                                      int mbCount, MacroblockSads* sads);
// Every row tier this processor can run, for tests to compare (ComputeMacroblockRowSads uses the
// widest).
using MacroblockRowSadRoutine = void (*)(const MacroblockSamples&, const MacroblockSamples&, int, MacroblockSads*);
std::vector<MacroblockRowSadRoutine> MacroblockRowSadTiers();

}  // namespace sim::tw5864::h264
