/*
 * Runs the H.264 in-loop deblocking filter over a whole picture, one macroblock at a time in
 * raster order. A per-macroblock coded flag is worked out first, so that areas where no edge can
 * be filtered are passed over. For each remaining macroblock, boundary strengths of its four
 * vertical and four horizontal luma edges come from the CodedBlockMap. Those strengths then drive
 * filtering of luma and of both chroma planes. Luma goes through a vector routine from
 * DeblockLumaTiers when one is given and chroma through DeblockChromaLanes. The scalar FilterLuma
 * and FilterChroma serve as the fallback and as the reference the vector code must match.
 */
#include "sim/tw5864/h264/deblock.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/tw5864/h264/deblock_chroma_lanes.h"
#include "sim/tw5864/h264/deblock_luma_lanes.h"
#include "sim/tw5864/h264/transform_quant.h"

namespace sim::tw5864::h264 {
namespace {

// Indexed by QP 0..51, like kBeta and kTc0; EdgeThresholds reads one entry of each.
constexpr uint8_t kAlpha[52] = {0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
                                15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
                                71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0, 2,  2,
                               2,  3,  3,  3,  3,  4,  4,  4,  6,  6,  7,  7,  8,  8,  9,  9, 10, 10,
                               11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
// tC0 by indexA and bS - 1 (bS 1..3).
constexpr uint8_t kTc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},  {0, 0, 0},  {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},    {0, 0, 1},    {0, 0, 1},    {0, 0, 1},  {0, 1, 1},  {0, 1, 1},   {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},    {1, 1, 1},    {1, 1, 2},    {1, 1, 2},  {1, 1, 2},  {1, 1, 2},   {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},    {2, 2, 4},    {2, 3, 4},    {2, 3, 4},  {3, 3, 5},  {3, 4, 6},   {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},    {4, 6, 9},    {5, 7, 10},   {6, 8, 11}, {6, 8, 13}, {7, 10, 14}, {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25},
};
// Thresholds for one QP (indexA = indexB = QP with zero offsets).
struct EdgeThresholds {
  // qp indexes the 52-entry tables directly, so it must already lie in 0..51; the luma caller
  // clamps it. tc0 keeps a pointer to the whole row so each filter call can pick its bS column.
  explicit EdgeThresholds(int qp) : alpha(kAlpha[qp]), beta(kBeta[qp]), tc0(kTc0[qp]) {}
  int alpha;
  int beta;
  const uint8_t* tc0;
};

// Needed only where the weak filter adds a clipped delta, which can push a sample past 0 or 255.
uint8_t Clip1(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Filters the samples across one edge position; q0 points at the first sample past the edge and
// `step` walks away from the edge (1 across a vertical edge, the stride across a horizontal one).
void FilterLuma(uint8_t* q0Pointer, ptrdiff_t step, int bS, const EdgeThresholds& t) {
  uint8_t* s = q0Pointer;
  const int p0 = s[-step];
  const int p1 = s[-2 * step];
  const int q0 = s[0];
  const int q1 = s[step];
  // The edge is filtered only when the step across it is below alpha and each side's first
  // difference is below beta; otherwise it is taken as a real image edge and left untouched.
  if (std::abs(p0 - q0) >= t.alpha || std::abs(p1 - p0) >= t.beta || std::abs(q1 - q0) >= t.beta) {
    return;
  }
  const int p2 = s[-3 * step];
  const int q2 = s[2 * step];
  // A flat side (p2 close to p0) lets the weak filter also adjust p1, or lets bS 4 use the
  // three-sample strong filter on that side.
  const bool smoothP = std::abs(p2 - p0) < t.beta;
  const bool smoothQ = std::abs(q2 - q0) < t.beta;
  if (bS < 4) {
    // bS 1..3 picks column bS - 1; DeblockLuma never calls with bS 0.
    const int tc0 = t.tc0[bS - 1];
    // Each flat side widens the clip by one; for example, tc0 2 with both sides flat gives tc 4.
    const int tc = tc0 + (smoothP ? 1 : 0) + (smoothQ ? 1 : 0);
    // Example: p1 88, p0 90, q0 100, q1 102 gives (40 - 14 + 4) >> 3 = 3, then clipped to plus or
    // minus tc.
    const int delta = std::clamp(((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, -tc, tc);
    if (smoothP) {
      // p1 and q1 are derived from the original p0 and q0 held in locals, so writing them before
      // p0 and q0 does not feed a filtered sample back in.
      s[-2 * step] =
          static_cast<uint8_t>(p1 + std::clamp((p2 + ((p0 + q0 + 1) >> 1) - 2 * p1) >> 1, -tc0, tc0));
    }
    if (smoothQ) {
      s[step] = static_cast<uint8_t>(q1 + std::clamp((q2 + ((p0 + q0 + 1) >> 1) - 2 * q1) >> 1, -tc0, tc0));
    }
    // The clamp is needed here because delta is added unweighted; the averages elsewhere have
    // weights summing to their divisor and so stay within 0..255.
    s[-step] = Clip1(p0 + delta);
    s[0] = Clip1(q0 - delta);
    return;
  }
  // The strong filter also needs a small step across the edge, below alpha / 4 + 2.
  const bool strong = std::abs(p0 - q0) < ((t.alpha >> 2) + 2);
  if (smoothP && strong) {
    const int p3 = s[-4 * step];
    // Reads only the locals captured before any write, so the three outputs are independent of
    // their order.
    s[-step] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    s[-2 * step] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    s[-3 * step] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    // With a rough side or a large step, only p0 changes, by a three-tap average.
    s[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (smoothQ && strong) {
    const int q3 = s[3 * step];
    s[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    s[step] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    s[2 * step] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// Has the same alpha/beta gate as FilterLuma, but only p0 and q0 ever change. Chroma has no p1/q1
// update and no three-sample strong filter, and its clip is always tC0 + 1 whatever the flatness.
void FilterChroma(uint8_t* q0Pointer, ptrdiff_t step, int bS, const EdgeThresholds& t) {
  uint8_t* s = q0Pointer;
  const int p0 = s[-step];
  const int p1 = s[-2 * step];
  const int q0 = s[0];
  const int q1 = s[step];
  if (std::abs(p0 - q0) >= t.alpha || std::abs(p1 - p0) >= t.beta || std::abs(q1 - q0) >= t.beta) {
    return;
  }
  if (bS < 4) {
    const int tc = t.tc0[bS - 1] + 1;
    const int delta = std::clamp(((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, -tc, tc);
    s[-step] = Clip1(p0 + delta);
    s[0] = Clip1(q0 - delta);
    return;
  }
  s[-step] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  s[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// Boundary strengths of one macroblock: [edge][segment], edge 0 being the macroblock boundary,
// segment the 4-sample stretch along the edge. Zero also marks an edge that is not filtered.
struct EdgeStrengths {
  // vertical[edge] covers the vertical edge edge * 4 samples from the left, split into four
  // segments of four rows. horizontal[edge] does the same for rows.
  int vertical[4][4] = {};
  int horizontal[4][4] = {};
  // Set when any entry is nonzero, so that the caller can skip the whole macroblock.
  bool any = false;
};

// bS is 4 on a macroblock edge and 3 on an inner edge when either side is intra. It is 2 when
// either 4x4 luma block beside the segment has coefficients, and 0 otherwise; 1 is never produced.
// Edge 0 on the picture's left column or top row is not filtered and keeps 0.
EdgeStrengths ComputeStrengths(const CodedBlockMap& blocks, int mbX, int mbY) {
  EdgeStrengths strengths;
  const bool intra = blocks.IsIntra(mbX, mbY);
  const int bx0 = mbX * 4;
  const int by0 = mbY * 4;
  for (int edge = 0; edge < 4; ++edge) {
    const bool mbEdge = edge == 0;
    const bool verticalFiltered = !mbEdge || mbX > 0;
    const bool horizontalFiltered = !mbEdge || mbY > 0;
    // On inner edges the left neighbour is this macroblock itself, so leftIntra is just intra.
    const bool leftIntra = mbEdge ? (mbX > 0 && blocks.IsIntra(mbX - 1, mbY)) : intra;
    const bool topIntra = mbEdge ? (mbY > 0 && blocks.IsIntra(mbX, mbY - 1)) : intra;
    for (int segment = 0; segment < 4; ++segment) {
      if (verticalFiltered) {
        int bS = 0;
        // For edge 0 of mbX 2, block column bx0 + edge - 1 = 7 is the rightmost column of the left
        // neighbour.
        if (intra || leftIntra) {
          bS = mbEdge ? 4 : 3;
        } else if (blocks.LumaCount(bx0 + edge - 1, by0 + segment) != 0 ||
                   blocks.LumaCount(bx0 + edge, by0 + segment) != 0) {
          bS = 2;
        }
        strengths.vertical[edge][segment] = bS;
        strengths.any = strengths.any || bS != 0;
      }
      if (horizontalFiltered) {
        int bS = 0;
        if (intra || topIntra) {
          bS = mbEdge ? 4 : 3;
        } else if (blocks.LumaCount(bx0 + segment, by0 + edge - 1) != 0 ||
                   blocks.LumaCount(bx0 + segment, by0 + edge) != 0) {
          bS = 2;
        }
        strengths.horizontal[edge][segment] = bS;
        strengths.any = strengths.any || bS != 0;
      }
    }
  }
  return strengths;
}

// True when the macroblock is intra or any of its sixteen luma counts is nonzero. The four counts
// of each row are read as one 32-bit word through memcpy, which sets no alignment requirement, and
// the rows are ORed together.
bool IsCodedMacroblock(const CodedBlockMap& blocks, int mbX, int mbY) {
  if (blocks.IsIntra(mbX, mbY)) {
    return true;
  }
  uint32_t counts = 0;
  for (int row = 0; row < 4; ++row) {
    uint32_t rowCounts;
    std::memcpy(&rowCounts, blocks.LumaCountRow(mbX * 4, mbY * 4 + row), sizeof(rowCounts));
    counts |= rowCounts;
  }
  return counts != 0;
}

// All vertical edges left to right, then all horizontal ones top to bottom. Each later edge reads
// samples the previous one wrote: edge 1's p3 column is edge 0's q0 column. row / 4 maps a sample
// row to its segment.
void DeblockLuma(uint8_t* mbOrigin, ptrdiff_t stride, const EdgeStrengths& bs, const EdgeThresholds& t) {
  for (int edge = 0; edge < 4; ++edge) {
    for (int row = 0; row < 16; ++row) {
      const int bS = bs.vertical[edge][row / 4];
      if (bS != 0) {
        FilterLuma(mbOrigin + row * stride + edge * 4, 1, bS, t);
      }
    }
  }
  for (int edge = 0; edge < 4; ++edge) {
    for (int column = 0; column < 16; ++column) {
      const int bS = bs.horizontal[edge][column / 4];
      if (bS != 0) {
        // Across a horizontal edge the step is the stride, so p samples lie in the rows above.
        FilterLuma(mbOrigin + edge * 4 * stride + column, stride, bS, t);
      }
    }
  }
}

// Chroma edges 0 and 1 (samples 0 and 4) take the strengths of luma edges 0 and 2; chroma sample k
// along the edge lies beside luma samples 2k and 2k + 1, so in luma segment k / 2.
void DeblockChroma(uint8_t* mbOrigin, ptrdiff_t stride, const EdgeStrengths& bs, const EdgeThresholds& t) {
  // Chroma edges sit at samples 0 and 4. For example, chroma row 5 reads luma segment 5 / 2 = 2.
  for (int edge = 0; edge < 2; ++edge) {
    for (int row = 0; row < 8; ++row) {
      const int bS = bs.vertical[edge * 2][row / 2];
      if (bS != 0) {
        FilterChroma(mbOrigin + row * stride + edge * 4, 1, bS, t);
      }
    }
  }
  for (int edge = 0; edge < 2; ++edge) {
    for (int column = 0; column < 8; ++column) {
      const int bS = bs.horizontal[edge * 2][column / 2];
      if (bS != 0) {
        FilterChroma(mbOrigin + edge * 4 * stride + column, stride, bS, t);
      }
    }
  }
}

// With no luma routine, the scalar filter for luma and chroma alike.
void DeblockPictureWith(DeblockLumaRoutine lumaLanes, FrameBuffer& picture, const CodedBlockMap& blocks, int qp) {
  // A null routine makes both luma and chroma use the scalar code, which the portable entry point
  // relies on.
  const bool vectorLanes = lumaLanes != nullptr;
  // Luma QP is clamped into the table range before indexing.
  const EdgeThresholds luma(std::clamp(qp, 0, 51));
  const EdgeThresholds chroma(ChromaQp(qp));
  const ptrdiff_t lumaStride = picture.Width();
  const ptrdiff_t chromaStride = picture.ChromaWidth();
  // An edge is filtered only beside an intra macroblock or a coded 4x4 block, so a macroblock
  // with neither in itself or in its left and upper neighbours (most of a still P picture) is
  // passed over without working out its strengths.
  const int widthInMbs = blocks.WidthInMbs();
  // Built from the block map alone, before any sample changes, so each flag is read later without
  // recomputation.
  std::vector<uint8_t> coded(static_cast<size_t>(widthInMbs) * static_cast<size_t>(blocks.HeightInMbs()));
  for (int mbY = 0; mbY < blocks.HeightInMbs(); ++mbY) {
    for (int mbX = 0; mbX < widthInMbs; ++mbX) {
      coded[static_cast<size_t>(mbY * widthInMbs + mbX)] = IsCodedMacroblock(blocks, mbX, mbY) ? 1 : 0;
    }
  }
  for (int mbY = 0; mbY < blocks.HeightInMbs(); ++mbY) {
    for (int mbX = 0; mbX < blocks.WidthInMbs(); ++mbX) {
      const uint8_t* here = &coded[static_cast<size_t>(mbY * widthInMbs + mbX)];
      // here[-1] is the left neighbour and here[-widthInMbs] the upper one. The first column and
      // first row have no such neighbour, and their edge 0 is never filtered anyway.
      if (!here[0] && (mbX == 0 || !here[-1]) && (mbY == 0 || !here[-widthInMbs])) {
        continue;
      }
      const EdgeStrengths strengths = ComputeStrengths(blocks, mbX, mbY);
      // Can happen, for example, when the left neighbour is coded only in blocks away from the
      // shared edge.
      if (!strengths.any) {
        continue;
      }
      // Sixteen luma samples per macroblock in each direction.
      uint8_t* lumaOrigin = picture.Y() + mbY * 16 * lumaStride + mbX * 16;
      if (vectorLanes) {
        // Raster order matters: filtering this macroblock's left and top edges changes samples of
        // neighbours that were already filtered.
        lumaLanes(lumaOrigin, lumaStride, strengths.vertical, strengths.horizontal, {luma.alpha, luma.beta, luma.tc0});
      } else {
        DeblockLuma(lumaOrigin, lumaStride, strengths, luma);
      }
      // Both chroma planes reuse the luma strengths with the chroma thresholds, eight samples per
      // macroblock.
      for (uint8_t* plane : {picture.U(), picture.V()}) {
        uint8_t* chromaOrigin = plane + mbY * 8 * chromaStride + mbX * 8;
        // The short-circuit keeps chroma scalar when there is no luma routine. A false return from
        // DeblockChromaLanes (off x86-64) also falls back to the scalar filter.
        if (!vectorLanes || !DeblockChromaLanes(chromaOrigin, chromaStride, strengths.vertical, strengths.horizontal,
                                               {chroma.alpha, chroma.beta, chroma.tc0})) {
          DeblockChroma(chromaOrigin, chromaStride, strengths, chroma);
        }
      }
    }
  }
}

}  // namespace

void DeblockPicture(FrameBuffer& picture, const CodedBlockMap& blocks, int qp) {
  // The tiers are probed once, on the first call. back() is the last tier, AVX2 where supported
  // and otherwise SSE2; an empty list (off x86-64) selects the scalar filter.
  static const std::vector<DeblockLumaRoutine> tiers = DeblockLumaTiers();
  DeblockPictureWith(tiers.empty() ? nullptr : tiers.back(), picture, blocks, qp);
}

void DeblockPicturePortable(FrameBuffer& picture, const CodedBlockMap& blocks, int qp) {
  DeblockPictureWith(nullptr, picture, blocks, qp);
}

// tier is used for luma only; chroma still goes through DeblockChromaLanes whenever tier is
// non-null.
void DeblockPictureWithLumaTier(FrameBuffer& picture, const CodedBlockMap& blocks, int qp, DeblockLumaRoutine tier) {
  DeblockPictureWith(tier, picture, blocks, qp);
}

}  // namespace sim::tw5864::h264
