// The vector kernels the P-picture coder relies on agree with their plain loops on every kind of
// macroblock: equal, slightly off (the quantiser's edge), noisy and saturated residuals.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "sim/tw5864/h264/block_pair_coder.h"
#include "sim/tw5864/h264/deblock.h"
#include "sim/tw5864/h264/intra_pred.h"
#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/zero_residual.h"
#include "tests/support/cpu_flags.h"

namespace sim::tw5864::h264 {
namespace {

// A macroblock and its prediction in planes with odd strides.
struct MacroblockPair {
  // These strides are wider than the 16-sample and 8-sample rows and are not multiples of any
  // vector width. A kernel must step by the stride, not by the row length, to match the plain
  // loop.
  static constexpr int kStrideY = 37;
  static constexpr int kStrideC = 21;
  // The index is planes[side][plane]. Side 0 is the source and side 1 the prediction (see
  // MakePair). Plane 0 is luma with 16 rows; planes 1 and 2 are chroma with 8 rows each.
  std::vector<uint8_t> planes[2][3];

  MacroblockPair() {
    for (auto& side : planes) {
      side[0].assign(16 * kStrideY, 0);
      side[1].assign(8 * kStrideC, 0);
      side[2].assign(8 * kStrideC, 0);
    }
  }
  // The returned view only points into this object's vectors, so the pair must outlive it.
  MacroblockSamples Samples(int side) const {
    return {{planes[side][0].data(), planes[side][1].data(), planes[side][2].data()}, {kStrideY, kStrideC, kStrideC}};
  }
};

// Prediction random, source the prediction plus noise of the given amplitude (clipped).
MacroblockPair MakePair(std::mt19937& random, int amplitude) {
  MacroblockPair pair;
  for (int plane = 0; plane < 3; ++plane) {
    // Every sample is filled, including the stride padding beyond the macroblock width.
    for (size_t i = 0; i < pair.planes[1][plane].size(); ++i) {
      const int base = static_cast<int>(random() % 256);
      // The noise is uniform in [-amplitude, amplitude]. For example, amplitude 2 gives random() %
      // 5 - 2, a value from -2 to 2. With amplitude 0 no number is drawn, which changes the seeded
      // sequence that later pairs receive.
      const int noise = amplitude == 0 ? 0 : static_cast<int>(random() % (2 * amplitude + 1)) - amplitude;
      pair.planes[1][plane][i] = static_cast<uint8_t>(base);
      // With amplitude 255, many sources clamp to 0 or 255, which produces saturated residuals.
      pair.planes[0][plane][i] = static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
    }
  }
  return pair;
}

TEST(MacroblockKernels, VectorTiersAgreeWithThePlainLoops) {
  // A fixed seed makes every failing case reproducible.
  std::mt19937 random(7);
  const QuantTables tables = QuantTables::Standard();
  int zeroResidual = 0;
  int codedResidual = 0;
  int shownBySums = 0;
  // Amplitude 0 makes source equal prediction. Small amplitudes sit near the quantiser's dead
  // zone. Amplitude 255 saturates.
  for (const int amplitude : {0, 1, 2, 3, 5, 8, 255}) {
    for (int trial = 0; trial < 60; ++trial) {
      const MacroblockPair pair = MakePair(random, amplitude);
      MacroblockSads plain;
      ComputeMacroblockSadsPortable(pair.Samples(0), pair.Samples(1), plain);
      for (const MacroblockSadRoutine tier : MacroblockSadTiers()) {
        MacroblockSads vector;
        tier(pair.Samples(0), pair.Samples(1), vector);
        // Every field of MacroblockSads is compared: the sixteen luma 4x4 sums, the luma total,
        // and the total and four 4x4 sums of each chroma component.
        for (int block = 0; block < 16; ++block) {
          ASSERT_EQ(vector.luma4x4[block], plain.luma4x4[block]) << "block " << block;
        }
        ASSERT_EQ(vector.luma, plain.luma);
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(vector.chroma[c], plain.chroma[c]);
          for (int block = 0; block < 4; ++block) {
            ASSERT_EQ(vector.chroma4x4[c][block], plain.chroma4x4[c][block]) << "component " << c << " block " << block;
          }
        }
      }

      // QPs run from 0 to 51. Chroma uses the QP that ChromaQp maps from the luma QP.
      for (const int qp : {0, 10, 20, 26, 34, 45, 51}) {
        const Quantizer luma(tables, qp, false);
        const Quantizer chroma(tables, ChromaQp(qp), false);
        const ZeroResidualTest test(luma, chroma);
        // The full portable transform and quantisation decides the expected answer, which every
        // shortcut and tier must reproduce.
        const bool expected = test.QuantisesToZeroPortable(pair.Samples(0), pair.Samples(1));
        // The sums alone may only ever claim a macroblock that quantises to nothing.
        if (test.SumsShowZero(plain)) {
          ASSERT_TRUE(expected) << "amplitude " << amplitude << " QP " << qp;
          ++shownBySums;
        }
        // Each tier is a pointer to a member function, called on test with .*. It also receives
        // the plain sums.
        for (const ZeroResidualTest::Tier tier : ZeroResidualTest::Tiers()) {
          ASSERT_EQ((test.*tier)(pair.Samples(0), pair.Samples(1), plain), expected)
              << "amplitude " << amplitude << " QP " << qp;
        }
        // The conditional yields a reference to one of the two counters, so exactly one is
        // incremented per case.
        ++(expected ? zeroResidual : codedResidual);
      }
    }
  }
  // Both outcomes were exercised.
  EXPECT_GT(zeroResidual, 100);
  // There are 7 × 60 × 7 = 2940 cases in all, so both thresholds are small fractions.
  EXPECT_GT(codedResidual, 100);
  // More than 100 hits on the shortcut ensure the check inside the loop was not vacuous.
  EXPECT_GT(shownBySums, 100);
}

// Levels, counts and reconstruction of every tier equal the plain loops', with the standard tables
// and with tables a driver could load whose 16-bit entries reach the extremes (the largest
// products, and dequantised values beyond the clamp).
TEST(MacroblockKernels, BlockPairTiersAgreeWithThePlainLoops) {
  std::mt19937 random(11);
  QuantTables extreme = QuantTables::Standard();
  // Each of the forward table's rows is set to the largest 16-bit multiplier. The dequant rows get
  // 0x7FFF, the largest positive int16 value.
  for (auto& row : extreme.forward) row.fill(0xFFFF);
  for (auto& row : extreme.dequant) row.fill(0x7FFF);
  int coded = 0;
  for (const QuantTables& tables : {QuantTables::Standard(), extreme}) {
    for (const int amplitude : {1, 3, 8, 40, 255}) {
      for (int trial = 0; trial < 40; ++trial) {
        const MacroblockPair pair = MakePair(random, amplitude);
        for (const int qp : {0, 12, 26, 37, 51}) {
          const Quantizer quantizer(tables, qp, false);
          // The plain loop and every tier share the same PairQuantizer, so any difference comes
          // from the routine alone.
          const PairQuantizer q(quantizer);
          const int stride = MacroblockPair::kStrideY;
          int16_t expectedLevels[2][16];
          uint8_t expectedCounts[2];
          // The routine writes two 4x4 blocks side by side, 4 rows × 8 columns, into a buffer of 4
          // rows × stride.
          std::vector<uint8_t> expected(static_cast<size_t>(4 * stride), 0);
          // The field order is source and stride, prediction and stride, then reconstruction and
          // stride.
          const BlockPairPlace plainPlace{pair.planes[0][0].data(), stride, pair.planes[1][0].data(), stride,
                                          expected.data(), stride};
          CodeInterBlockPairPortable(plainPlace, q, expectedLevels, expectedCounts);
          // Addition binds tighter than !=, so a case counts as coded when either block has a
          // nonzero count.
          coded += expectedCounts[0] + expectedCounts[1] != 0 ? 1 : 0;
          for (const BlockPairRoutine tier : BlockPairTiers()) {
            int16_t levels[2][16];
            uint8_t counts[2];
            std::vector<uint8_t> reconstruction(expected.size(), 0);
            const BlockPairPlace place{pair.planes[0][0].data(), stride, pair.planes[1][0].data(), stride,
                                       reconstruction.data(), stride};
            tier(place, q, levels, counts);
            ASSERT_EQ(counts[0], expectedCounts[0]) << "amplitude " << amplitude << " QP " << qp;
            ASSERT_EQ(counts[1], expectedCounts[1]) << "amplitude " << amplitude << " QP " << qp;
            for (int block = 0; block < 2; ++block) {
              for (int position = 0; position < 16; ++position) {
                ASSERT_EQ(levels[block][position], expectedLevels[block][position]) << "position " << position;
              }
            }
            for (int row = 0; row < 4; ++row) {
              for (int column = 0; column < 8; ++column) {
                // Only the 4x8 area the routine writes is compared. Columns 8 to 36 stay zero in
                // both buffers.
                ASSERT_EQ(reconstruction[row * stride + column], expected[row * stride + column])
                    << "row " << row << " column " << column << " QP " << qp;
              }
            }
          }
        }
      }
    }
  }
  // Of 2 × 5 × 40 × 5 = 2000 cases, more than 500 must have coded coefficients.
  EXPECT_GT(coded, 500);
}

// The AC quantiser of blocks whose DC is coded apart gives the plain loops' levels, counts and DC
// coefficients, with intra and inter rounding and with the extreme tables.
TEST(MacroblockKernels, AcPairTiersAgreeWithThePlainLoops) {
  std::mt19937 random(13);
  QuantTables extreme = QuantTables::Standard();
  // Only the forward table is pushed to its extreme. These routines return levels, counts and DC
  // values without writing any reconstruction.
  for (auto& row : extreme.forward) row.fill(0xFFFF);
  int coded = 0;
  for (const QuantTables& tables : {QuantTables::Standard(), extreme}) {
    for (const int amplitude : {1, 3, 8, 40, 255}) {
      for (int trial = 0; trial < 30; ++trial) {
        const MacroblockPair pair = MakePair(random, amplitude);
        for (const int qp : {0, 12, 26, 37, 51}) {
          // The intra flag selects the Quantizer's intra or inter rounding.
          for (const bool intra : {true, false}) {
            const Quantizer quantizer(tables, qp, intra);
            const PairQuantizer q(quantizer);
            const int stride = MacroblockPair::kStrideY;
            int16_t expectedLevels[2][16];
            uint8_t expectedCounts[2];
            // The DC coefficient of each block comes back separately as a 32-bit value, because it
            // is coded apart from the AC levels.
            int32_t expectedDc[2];
            QuantiseAcPairPortable(pair.planes[0][0].data(), stride, pair.planes[1][0].data(), stride, q,
                                   expectedLevels, expectedCounts, expectedDc);
            coded += expectedCounts[0] + expectedCounts[1] != 0 ? 1 : 0;
            for (const AcPairRoutine tier : AcPairTiers()) {
              int16_t levels[2][16];
              uint8_t counts[2];
              int32_t dc[2];
              tier(pair.planes[0][0].data(), stride, pair.planes[1][0].data(), stride, q, levels, counts, dc);
              for (int block = 0; block < 2; ++block) {
                ASSERT_EQ(counts[block], expectedCounts[block]) << "amplitude " << amplitude << " QP " << qp;
                ASSERT_EQ(dc[block], expectedDc[block]) << "amplitude " << amplitude << " QP " << qp;
                for (int position = 0; position < 16; ++position) {
                  ASSERT_EQ(levels[block][position], expectedLevels[block][position])
                      << "block " << block << " position " << position << " QP " << qp;
                }
              }
            }
          }
        }
      }
    }
  }
  // Of 2 × 5 × 30 × 5 × 2 = 3000 cases, more than 500 must be coded.
  EXPECT_GT(coded, 500);
}

// Plane prediction equals its formula, also for the steepest gradients 8-bit edges can make.
template <int N>
void ExpectPlanePredictionMatchesTheFormula(std::mt19937& random, int gradientScale) {
  for (int trial = 0; trial < 400; ++trial) {
    IntraNeighbours<N> n;
    n.hasTop = n.hasLeft = true;
    // The kinds cycle with the trial number, so each of the four appears 100 times.
    const int kind = trial % 4;  // random, rising, falling, alternating extremes
    for (int i = 0; i < N; ++i) {
      // The edge jumps from 0 to 255 at the middle, the steepest step 8-bit samples allow.
      const int rising = i < N / 2 ? 0 : 255;
      const int value = kind == 0 ? static_cast<int>(random() % 256)
                        : kind == 1 ? rising
                        : kind == 2 ? 255 - rising
                                    : (i % 2) * 255;
      n.top[i] = static_cast<uint8_t>(value);
      // For kind 3 the left edge is the inverse of the top edge, so the two gradients have
      // opposite signs.
      n.left[i] = static_cast<uint8_t>(kind == 3 ? 255 - value : value);
    }
    // For rising edges the corner is 0 and for falling edges 255, continuing the edge. Only the
    // chosen branch runs, so a random number is drawn only for kinds 0 and 3.
    n.topLeft = static_cast<uint8_t>(kind == 1 ? 0 : (kind == 2 ? 255 : random() % 256));
    uint8_t prediction[N * N];
    if constexpr (N == 16) {
      PredictLuma16x16(LumaIntraMode::kPlane, n, prediction);
    } else {
      PredictChroma8x8(ChromaIntraMode::kPlane, n, prediction);
    }
    const int half = N / 2;
    // Index -1 in the formula names the top-left corner sample.
    auto top = [&n](int k) { return k < 0 ? n.topLeft : n.top[k]; };
    auto left = [&n](int k) { return k < 0 ? n.topLeft : n.left[k]; };
    int horizontal = 0;
    int vertical = 0;
    for (int i = 0; i < half; ++i) {
      // For example, with N = 8 and half = 4: i = 0 gives 1·(top(4) − top(2)), and i = 3 gives
      // 4·(top(7) − top(-1)).
      horizontal += (i + 1) * (top(half + i) - top(half - 2 - i));
      vertical += (i + 1) * (left(half + i) - left(half - 2 - i));
    }
    const int a = 16 * (n.left[N - 1] + n.top[N - 1]);
    // For a 16x16 rising top edge, H = 255·(1+…+8) = 9180, so b = (5·9180 + 32) >> 6 = 45932 >> 6
    // = 717.
    const int b = (gradientScale * horizontal + 32) >> 6;
    const int c = (gradientScale * vertical + 32) >> 6;
    for (int y = 0; y < N; ++y) {
      for (int x = 0; x < N; ++x) {
        // With b = 717 and x − 7 reaching ±8, the sum leaves 0..255, so the clamp is exercised.
        const int expected = std::clamp((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5, 0, 255);
        ASSERT_EQ(prediction[y * N + x], expected) << "N " << N << " trial " << trial << " x " << x << " y " << y;
      }
    }
  }
}

TEST(MacroblockKernels, PlanePredictionMatchesTheFormula) {
  std::mt19937 random(17);
  // Scale 5 belongs to the 16x16 luma formula and 34 to the 8x8 chroma one. The engine carries on
  // across both sizes rather than restarting.
  ExpectPlanePredictionMatchesTheFormula<16>(random, 5);
  ExpectPlanePredictionMatchesTheFormula<8>(random, 34);
}

// Coding in place: the reconstruction written over the prediction equals one written elsewhere.
TEST(MacroblockKernels, BlockPairCodesInPlace) {
  std::mt19937 random(5);
  const QuantTables tables = QuantTables::Standard();
  const Quantizer quantizer(tables, 20, false);
  const PairQuantizer q(quantizer);
  const int stride = MacroblockPair::kStrideY;
  for (const int amplitude : {0, 2, 30}) {
    MacroblockPair pair = MakePair(random, amplitude);
    for (const BlockPairRoutine tier : BlockPairTiers()) {
      std::vector<uint8_t> elsewhere(static_cast<size_t>(4 * stride), 0);
      // The copy starts equal to the prediction and is then overwritten with the reconstruction.
      std::vector<uint8_t> inPlace = pair.planes[1][0];
      int16_t levels[2][16];
      uint8_t counts[2];
      tier({pair.planes[0][0].data(), stride, pair.planes[1][0].data(), stride, elsewhere.data(), stride}, q, levels,
           counts);
      // Prediction and output are the same buffer here. A tier that wrote reconstructed samples
      // before reading every prediction sample it needs would differ from the first call.
      tier({pair.planes[0][0].data(), stride, inPlace.data(), stride, inPlace.data(), stride}, q, levels, counts);
      for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 8; ++column) {
          ASSERT_EQ(inPlace[row * stride + column], elsewhere[row * stride + column]) << "amplitude " << amplitude;
        }
      }
    }
  }
}

// The deblocking filter with its vector luma and chroma edges gives the scalar filter's picture, for every
// strength: random samples near a level (so most edges pass the thresholds) and maps with coded
// blocks and intra macroblocks at random, at QPs from no filtering to the strongest.
TEST(MacroblockKernels, DeblockingMatchesTheScalarFilter) {
  std::mt19937 random(3);
  int filteredSamples = 0;
  int filteredChroma = 0;
  // This gives an 80x64 luma picture, with interior macroblock edges in both directions.
  constexpr int kWidthInMbs = 5;
  constexpr int kHeightInMbs = 4;
  for (const int qp : {10, 20, 26, 33, 40, 51}) {
    // The spread bounds how far samples stray from the base. Small spreads keep edge differences
    // under the filter's thresholds, while 255 mostly fails them and clamps.
    for (const int spread : {2, 6, 20, 255}) {
      FrameBuffer picture;
      picture.Allocate(kWidthInMbs * 16, kHeightInMbs * 16);
      for (int plane = 0; plane < 3; ++plane) {
        const int size = plane == 0 ? picture.Width() * picture.Height() : picture.ChromaWidth() * picture.ChromaHeight();
        // The base stays below 200. With spread 255, samples up to 454 are clamped to 255.
        const int base = static_cast<int>(random() % 200);
        for (int i = 0; i < size; ++i) {
          picture.Plane(plane)[i] = static_cast<uint8_t>(std::clamp(base + static_cast<int>(random() % (spread + 1)), 0, 255));
        }
      }
      CodedBlockMap blocks;
      blocks.Allocate(kWidthInMbs, kHeightInMbs);
      for (int mbY = 0; mbY < kHeightInMbs; ++mbY) {
        for (int mbX = 0; mbX < kWidthInMbs; ++mbX) {
          // About one macroblock in five is intra.
          blocks.SetIntra(mbX, mbY, random() % 5 == 0);
          for (int block = 0; block < 16; ++block) {
            // LumaCount is addressed by 4x4 block coordinates across the picture: block % 4 is the
            // column inside the macroblock and block / 4 the row. About one block in three is
            // marked coded.
            blocks.LumaCount(mbX * 4 + block % 4, mbY * 4 + block / 4) = random() % 3 == 0 ? 1 : 0;
          }
        }
      }
      // The copies are taken before filtering, so every tier starts from the same unfiltered
      // picture.
      FrameBuffer expected = picture;
      DeblockPicturePortable(expected, blocks, qp);
      const FrameBuffer unfiltered = picture;
      for (const DeblockLumaRoutine tier : DeblockLumaTiers()) {
        FrameBuffer lanes = unfiltered;
        DeblockPictureWithLumaTier(lanes, blocks, qp, tier);
        // Only luma is compared for each luma tier. Chroma is checked through DeblockPicture
        // below.
        ASSERT_TRUE(std::equal(lanes.Y(), lanes.Y() + lanes.Width() * lanes.Height(), expected.Y()))
            << "a luma tier, QP " << qp << " spread " << spread;
      }
      DeblockPicture(picture, blocks, qp);
      for (int i = 0; i < picture.Width() * picture.Height(); ++i) {
        // Changed samples are counted to prove that the filter altered the picture at these QPs
        // and spreads.
        filteredSamples += picture.Y()[i] != unfiltered.Y()[i] ? 1 : 0;
      }
      for (int i = 0; i < picture.ChromaWidth() * picture.ChromaHeight(); ++i) {
        filteredChroma += picture.U()[i] != unfiltered.U()[i] ? 1 : 0;
        filteredChroma += picture.V()[i] != unfiltered.V()[i] ? 1 : 0;
      }
      for (int plane = 0; plane < 3; ++plane) {
        const int size = plane == 0 ? picture.Width() * picture.Height() : picture.ChromaWidth() * picture.ChromaHeight();
        for (int i = 0; i < size; ++i) {
          ASSERT_EQ(picture.Plane(plane)[i], expected.Plane(plane)[i])
              << "plane " << plane << " sample " << i << " QP " << qp << " spread " << spread;
        }
      }
    }
  }
  EXPECT_GT(filteredSamples, 1000);  // the filter had work to do
  EXPECT_GT(filteredChroma, 500);
}

// Every row tier gives every macroblock of a row the sums the plain loops give it (seven
// macroblocks: the wider tiers' passes leave a remainder).
TEST(MacroblockKernels, RowSadsMatchThePlainLoops) {
  std::mt19937 random(9);
  // With seven macroblocks, a tier that handles several macroblocks per pass must finish a
  // remainder. The extra 5 and 3 columns give odd strides.
  constexpr int kMbs = 7;
  constexpr int kStrideY = kMbs * 16 + 5;
  constexpr int kStrideC = kMbs * 8 + 3;
  for (const int amplitude : {0, 3, 40, 255}) {
    std::vector<uint8_t> planes[2][3];
    for (auto& side : planes) {
      side[0].resize(16 * kStrideY);
      side[1].resize(8 * kStrideC);
      side[2].resize(8 * kStrideC);
    }
    for (int plane = 0; plane < 3; ++plane) {
      // Both sides of the whole row are filled, including the padding past the last macroblock.
      for (size_t i = 0; i < planes[0][plane].size(); ++i) {
        const int base = static_cast<int>(random() % 256);
        planes[1][plane][i] = static_cast<uint8_t>(base);
        planes[0][plane][i] = static_cast<uint8_t>(
            std::clamp(base + static_cast<int>(random() % (2 * amplitude + 1)) - amplitude, 0, 255));
      }
    }
    const MacroblockSamples source{{planes[0][0].data(), planes[0][1].data(), planes[0][2].data()},
                                   {kStrideY, kStrideC, kStrideC}};
    const MacroblockSamples prediction{{planes[1][0].data(), planes[1][1].data(), planes[1][2].data()},
                                       {kStrideY, kStrideC, kStrideC}};
    MacroblockSads expected[kMbs];
    ComputeMacroblockRowSadsPortable(source, prediction, kMbs, expected);
    for (const MacroblockRowSadRoutine tier : MacroblockRowSadTiers()) {
      MacroblockSads row[kMbs];
      // The tier fills all seven entries in one call. Each entry is compared field by field with
      // the plain row.
      tier(source, prediction, kMbs, row);
      for (int mb = 0; mb < kMbs; ++mb) {
        for (int block = 0; block < 16; ++block) {
          ASSERT_EQ(row[mb].luma4x4[block], expected[mb].luma4x4[block]) << "macroblock " << mb << " block " << block;
        }
        ASSERT_EQ(row[mb].luma, expected[mb].luma) << "macroblock " << mb;
        for (int c = 0; c < 2; ++c) {
          ASSERT_EQ(row[mb].chroma[c], expected[mb].chroma[c]) << "macroblock " << mb;
          for (int block = 0; block < 4; ++block) {
            ASSERT_EQ(row[mb].chroma4x4[c][block], expected[mb].chroma4x4[c][block])
                << "macroblock " << mb << " component " << c << " block " << block;
          }
        }
      }
    }
  }
}

#if defined(__x86_64__)

// The coder offers (and so chooses, the widest last) every vector tier the processor runs, whichever
// compiler built it: a build whose feature queries silently answer "no" fails here.
TEST(MacroblockKernels, TiersFollowTheProcessor) {
  const std::set<std::string> flags = CpuFlags();
  // With no flags to compare against, the test skips rather than fails.
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  const bool avx2 = flags.count("avx2") != 0;
  // The SSE4.1 tiers are expected only when popcnt is also present.
  const bool sse41 = flags.count("sse4_1") != 0 && flags.count("popcnt") != 0;
  // Each tier list's length is tied to the flags. For example, an AVX2 machine expects three SAD
  // tiers and any other machine two.
  EXPECT_EQ(MacroblockSadTiers().size(), avx2 ? 3u : 2u);
  EXPECT_EQ(MacroblockRowSadTiers().size(), avx2 ? 3u : 2u);
  EXPECT_EQ(ZeroResidualTest::Tiers().size(), avx2 ? 2u : 1u);
  EXPECT_EQ(BlockPairTiers().size(), sse41 ? 2u : 1u);
  EXPECT_EQ(AcPairTiers().size(), sse41 ? 2u : 1u);
  EXPECT_EQ(DeblockLumaTiers().size(), avx2 ? 2u : 1u);
}

#endif

}  // namespace
}  // namespace sim::tw5864::h264
