/*
 * Vector forms of the H.264 luma deblocking filter for one macroblock, with an SSE2 tier and an
 * AVX2 tier picked at run time. Each edge is filtered sixteen positions at once. For vertical
 * edges, eight bytes across the edge are loaded from each of sixteen rows and transposed into
 * eight vectors; horizontal edges load eight sixteen-byte rows directly. Samples are widened to
 * 16-bit lanes, and every candidate output of the weak and strong filters is computed for all
 * lanes. Per-lane masks from strength and thresholds then choose among them, so positions with
 * different bS share one pass. Vertical edges run before horizontal ones and each edge reads what
 * the previous one wrote, as in the scalar filter.
 */
#include "sim/tw5864/h264/deblock_luma_lanes.h"

#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {

#if defined(__x86_64__)

namespace {

// Eight samples across an edge (p3..p0 before it, q0..q3 after it) for eight positions along
// it, one 16-bit lane each.
struct EdgeLanes {
  // Index i is sample p_i, with 0 nearest the edge.
  __m128i p[4];
  // Index i is sample q_i, with 0 nearest the edge.
  __m128i q[4];
};

// max(x, -x); differences of 8-bit samples lie within plus or minus 255, so -x never overflows.
__attribute__((target("sse2"))) inline __m128i Abs16(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// Clamps each lane to [low, high].
__attribute__((target("sse2"))) inline __m128i Clip3(__m128i low, __m128i high, __m128i x) {
  return _mm_min_epi16(_mm_max_epi16(x, low), high);
}

// mask ? a : b, lane by lane.
__attribute__((target("sse2"))) inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  // Relies on every mask lane being all ones or all zeros, as compare results are.
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The filter of both strength classes on eight positions with strengths bS (0-4).
__attribute__((target("sse2"))) void FilterLanes(EdgeLanes& s, __m128i bS, const LumaEdgeThresholds& t) {
  // All intermediate sums fit in 16 bits. The widest is about 8 * 255 + 4 = 2044, so logical right
  // shifts are exact wherever the sum cannot be negative.
  const __m128i zero = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(t.alpha));
  const __m128i beta = _mm_set1_epi16(static_cast<int16_t>(t.beta));
  const __m128i p0 = s.p[0], p1 = s.p[1], p2 = s.p[2], p3 = s.p[3];
  const __m128i q0 = s.q[0], q1 = s.q[1], q2 = s.q[2], q3 = s.q[3];
  // bS > 0 is folded into the gate, so strength-0 lanes come out unchanged, just like the lanes
  // that fail alpha or beta.
  const __m128i filtered =
      _mm_and_si128(_mm_and_si128(_mm_cmplt_epi16(Abs16(_mm_sub_epi16(p0, q0)), alpha),
                                  _mm_cmplt_epi16(Abs16(_mm_sub_epi16(p1, p0)), beta)),
                    _mm_and_si128(_mm_cmplt_epi16(Abs16(_mm_sub_epi16(q1, q0)), beta), _mm_cmpgt_epi16(bS, zero)));
  // When no lane passes, s is left as loaded.
  if (_mm_movemask_epi8(filtered) == 0) return;
  // Compare masks are -1 where true, which the tc arithmetic below relies on.
  const __m128i smoothP = _mm_cmplt_epi16(Abs16(_mm_sub_epi16(p2, p0)), beta);
  const __m128i smoothQ = _mm_cmplt_epi16(Abs16(_mm_sub_epi16(q2, q0)), beta);

  // Strengths 1-3: p0 and q0 move by a clipped delta, p1 and q1 where the side is smooth.
  const __m128i tc0 = Select(_mm_cmpeq_epi16(bS, _mm_set1_epi16(1)), _mm_set1_epi16(t.tc0[0]),
                             Select(_mm_cmpeq_epi16(bS, _mm_set1_epi16(2)), _mm_set1_epi16(t.tc0[1]),
                                    _mm_set1_epi16(t.tc0[2])));
  // For example, tc0 2 with only the p side flat gives 2 + 1 = 3.
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, smoothP), smoothQ);  // masks are -1
  const __m128i negativeTc = _mm_sub_epi16(zero, tc);
  const __m128i negativeTc0 = _mm_sub_epi16(zero, tc0);
  // The arithmetic shift keeps the sign of a negative difference, so (q0 - p0) < 0 rounds like the
  // scalar >> 3.
  const __m128i delta = Clip3(
      negativeTc, tc,
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)),
                                   _mm_set1_epi16(4)),
                     3));
  // (p0 + q0 + 1) >> 1 is never negative, so a logical shift is enough.
  const __m128i average = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), _mm_set1_epi16(1)), 1);
  // Computed for every lane; the smoothP select below keeps it only on flat p sides.
  const __m128i weakP1 = _mm_add_epi16(
      p1, Clip3(negativeTc0, tc0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, average), _mm_add_epi16(p1, p1)), 1)));
  const __m128i weakQ1 = _mm_add_epi16(
      q1, Clip3(negativeTc0, tc0, _mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, average), _mm_add_epi16(q1, q1)), 1)));
  const __m128i max = _mm_set1_epi16(255);
  // The delta can push p0 past 0 or 255, so only the weak outputs need this clamp.
  const __m128i weakP0 = Clip3(zero, max, _mm_add_epi16(p0, delta));
  const __m128i weakQ0 = Clip3(zero, max, _mm_sub_epi16(q0, delta));

  // Strength 4: the strong filter where the side is smooth and the step small, else p0 / q0 only.
  const __m128i strong = _mm_cmplt_epi16(Abs16(_mm_sub_epi16(p0, q0)), _mm_set1_epi16(static_cast<int16_t>((t.alpha >> 2) + 2)));
  const __m128i strongP = _mm_and_si128(smoothP, strong);
  const __m128i strongQ = _mm_and_si128(smoothQ, strong);
  const __m128i two = _mm_set1_epi16(2);
  const __m128i four = _mm_set1_epi16(4);
  // Shared by the strong formulas; for example 2p1 + 2p0 + 2q0 is formed as (p1 + p0q0) << 1.
  const __m128i p0q0 = _mm_add_epi16(p0, q0);
  // (p2 + 2p1 + 2p0 + 2q0 + q1 + 4) >> 3, (p2 + p1 + p0 + q0 + 2) >> 2, (2p3 + 3p2 + p1 + p0 + q0 + 4) >> 3
  const __m128i strongP0 = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, p0q0), 1)), _mm_add_epi16(q1, four)), 3);
  const __m128i strongP1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(p0q0, two)), 2);
  const __m128i strongP2 = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p3, p2), 1), p2), _mm_add_epi16(_mm_add_epi16(p1, p0q0), four)),
      3);
  // The bS 4 result for p0 when the p side is not both flat and small-stepped.
  const __m128i plainP0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(p1, p1), p0), _mm_add_epi16(q1, two)), 2);
  const __m128i strongQ0 = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, p0q0), 1)), _mm_add_epi16(p1, four)), 3);
  const __m128i strongQ1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(p0q0, two)), 2);
  const __m128i strongQ2 = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(q3, q2), 1), q2), _mm_add_epi16(_mm_add_epi16(q1, p0q0), four)),
      3);
  const __m128i plainQ0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(q1, q1), q0), _mm_add_epi16(p1, two)), 2);

  // Lanes with bS 4 take the strong-class results and all other lanes take the weak ones.
  const __m128i intra = _mm_cmpeq_epi16(bS, _mm_set1_epi16(4));
  // p0 always changes in a filtered lane. p1 changes under bS 4 only with the strong filter,
  // otherwise only on a flat side. p2 changes only with the strong filter.
  const __m128i newP0 = Select(intra, Select(strongP, strongP0, plainP0), weakP0);
  const __m128i newP1 = Select(intra, Select(strongP, strongP1, p1), Select(smoothP, weakP1, p1));
  const __m128i newP2 = Select(_mm_and_si128(intra, strongP), strongP2, p2);
  const __m128i newQ0 = Select(intra, Select(strongQ, strongQ0, plainQ0), weakQ0);
  const __m128i newQ1 = Select(intra, Select(strongQ, strongQ1, q1), Select(smoothQ, weakQ1, q1));
  const __m128i newQ2 = Select(_mm_and_si128(intra, strongQ), strongQ2, q2);
  // The filtered gate is applied last, so any lane that failed the thresholds or had bS 0 keeps
  // all six samples.
  s.p[0] = Select(filtered, newP0, p0);
  s.p[1] = Select(filtered, newP1, p1);
  s.p[2] = Select(filtered, newP2, p2);
  s.q[0] = Select(filtered, newQ0, q0);
  s.q[1] = Select(filtered, newQ1, q1);
  s.q[2] = Select(filtered, newQ2, q2);
}

// Sixteen positions along an edge: rows[i] holds sample i - 4 across the edge (p3 first) for
// every position, one byte each; filtered in two halves of eight 16-bit lanes.
__attribute__((target("sse2"))) void FilterSixteen(__m128i (&rows)[8], const int (&segments)[4],
                                                   const LumaEdgeThresholds& t) {
  // rows are bytes, so each is split into two halves of eight zero-extended 16-bit lanes.
  const __m128i zero = _mm_setzero_si128();
  EdgeLanes halves[2];
  for (int i = 0; i < 4; ++i) {
    // rows[0] holds p3, so rows[3 - i] is p_i. unpacklo takes positions 0-7 and unpackhi positions
    // 8-15.
    halves[0].p[i] = _mm_unpacklo_epi8(rows[3 - i], zero);
    halves[1].p[i] = _mm_unpackhi_epi8(rows[3 - i], zero);
    halves[0].q[i] = _mm_unpacklo_epi8(rows[4 + i], zero);
    halves[1].q[i] = _mm_unpackhi_epi8(rows[4 + i], zero);
  }
  // Each luma segment covers four consecutive positions, so the first half carries segments 0 and
  // 1 and the second half segments 2 and 3.
  const __m128i strengths[2] = {
      _mm_setr_epi16(static_cast<int16_t>(segments[0]), static_cast<int16_t>(segments[0]),
                     static_cast<int16_t>(segments[0]), static_cast<int16_t>(segments[0]),
                     static_cast<int16_t>(segments[1]), static_cast<int16_t>(segments[1]),
                     static_cast<int16_t>(segments[1]), static_cast<int16_t>(segments[1])),
      _mm_setr_epi16(static_cast<int16_t>(segments[2]), static_cast<int16_t>(segments[2]),
                     static_cast<int16_t>(segments[2]), static_cast<int16_t>(segments[2]),
                     static_cast<int16_t>(segments[3]), static_cast<int16_t>(segments[3]),
                     static_cast<int16_t>(segments[3]), static_cast<int16_t>(segments[3]))};
  FilterLanes(halves[0], strengths[0], t);
  FilterLanes(halves[1], strengths[1], t);
  // Only p2..q2 are written back because p3 and q3 never change. packus puts the two halves back
  // in position order and saturates to 0..255.
  for (int i = 0; i < 3; ++i) {
    rows[3 - i] = _mm_packus_epi16(halves[0].p[i], halves[1].p[i]);
    rows[4 + i] = _mm_packus_epi16(halves[0].q[i], halves[1].q[i]);
  }
}

// The same filter on sixteen 16-bit lanes, for the AVX2 tier.
struct WideEdgeLanes {
  __m256i p[4];
  __m256i q[4];
};

// AVX2 has a single-instruction 16-bit absolute value.
__attribute__((target("avx2"))) inline __m256i Abs16(__m256i x) { return _mm256_abs_epi16(x); }

__attribute__((target("avx2"))) inline __m256i Clip3(__m256i low, __m256i high, __m256i x) {
  return _mm256_min_epi16(_mm256_max_epi16(x, low), high);
}

__attribute__((target("avx2"))) inline __m256i Select(__m256i mask, __m256i a, __m256i b) {
  // blendv chooses by the top bit of each byte; a 16-bit compare mask fills both bytes, so they
  // always agree.
  return _mm256_blendv_epi8(b, a, mask);
}

// AVX2 offers only a greater-than compare for 16-bit integers, so the operands are swapped.
__attribute__((target("avx2"))) inline __m256i LessThan(__m256i a, __m256i b) { return _mm256_cmpgt_epi16(b, a); }

// Lane for lane the same arithmetic as FilterLanes, so both tiers give identical bytes.
__attribute__((target("avx2"))) inline void FilterWideLanes(WideEdgeLanes& s, __m256i bS, const LumaEdgeThresholds& t) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha = _mm256_set1_epi16(static_cast<int16_t>(t.alpha));
  const __m256i beta = _mm256_set1_epi16(static_cast<int16_t>(t.beta));
  const __m256i p0 = s.p[0], p1 = s.p[1], p2 = s.p[2], p3 = s.p[3];
  const __m256i q0 = s.q[0], q1 = s.q[1], q2 = s.q[2], q3 = s.q[3];
  const __m256i filtered =
      _mm256_and_si256(_mm256_and_si256(LessThan(Abs16(_mm256_sub_epi16(p0, q0)), alpha),
                                        LessThan(Abs16(_mm256_sub_epi16(p1, p0)), beta)),
                       _mm256_and_si256(LessThan(Abs16(_mm256_sub_epi16(q1, q0)), beta), _mm256_cmpgt_epi16(bS, zero)));
  // Leaves s as loaded when no lane passes.
  if (_mm256_movemask_epi8(filtered) == 0) return;
  const __m256i smoothP = LessThan(Abs16(_mm256_sub_epi16(p2, p0)), beta);
  const __m256i smoothQ = LessThan(Abs16(_mm256_sub_epi16(q2, q0)), beta);

  const __m256i tc0 = Select(_mm256_cmpeq_epi16(bS, _mm256_set1_epi16(1)), _mm256_set1_epi16(t.tc0[0]),
                             Select(_mm256_cmpeq_epi16(bS, _mm256_set1_epi16(2)), _mm256_set1_epi16(t.tc0[1]),
                                    _mm256_set1_epi16(t.tc0[2])));
  const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, smoothP), smoothQ);  // masks are -1
  const __m256i negativeTc = _mm256_sub_epi16(zero, tc);
  const __m256i negativeTc0 = _mm256_sub_epi16(zero, tc0);
  const __m256i delta = Clip3(
      negativeTc, tc,
      _mm256_srai_epi16(
          _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1)),
                           _mm256_set1_epi16(4)),
          3));
  // Never negative, so the logical shift is exact.
  const __m256i average = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p0, q0), _mm256_set1_epi16(1)), 1);
  const __m256i weakP1 = _mm256_add_epi16(
      p1, Clip3(negativeTc0, tc0,
                _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, average), _mm256_add_epi16(p1, p1)), 1)));
  const __m256i weakQ1 = _mm256_add_epi16(
      q1, Clip3(negativeTc0, tc0,
                _mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, average), _mm256_add_epi16(q1, q1)), 1)));
  const __m256i max = _mm256_set1_epi16(255);
  const __m256i weakP0 = Clip3(zero, max, _mm256_add_epi16(p0, delta));
  const __m256i weakQ0 = Clip3(zero, max, _mm256_sub_epi16(q0, delta));

  const __m256i strong =
      LessThan(Abs16(_mm256_sub_epi16(p0, q0)), _mm256_set1_epi16(static_cast<int16_t>((t.alpha >> 2) + 2)));
  const __m256i strongP = _mm256_and_si256(smoothP, strong);
  const __m256i strongQ = _mm256_and_si256(smoothQ, strong);
  const __m256i two = _mm256_set1_epi16(2);
  const __m256i four = _mm256_set1_epi16(4);
  const __m256i p0q0 = _mm256_add_epi16(p0, q0);
  const __m256i strongP0 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(p2, _mm256_slli_epi16(_mm256_add_epi16(p1, p0q0), 1)), _mm256_add_epi16(q1, four)),
      3);
  const __m256i strongP1 =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, p1), _mm256_add_epi16(p0q0, two)), 2);
  const __m256i strongP2 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(p3, p2), 1), p2),
                       _mm256_add_epi16(_mm256_add_epi16(p1, p0q0), four)),
      3);
  const __m256i plainP0 =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(p1, p1), p0), _mm256_add_epi16(q1, two)), 2);
  const __m256i strongQ0 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(_mm256_add_epi16(q1, p0q0), 1)), _mm256_add_epi16(p1, four)),
      3);
  const __m256i strongQ1 =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, q1), _mm256_add_epi16(p0q0, two)), 2);
  const __m256i strongQ2 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(q3, q2), 1), q2),
                       _mm256_add_epi16(_mm256_add_epi16(q1, p0q0), four)),
      3);
  const __m256i plainQ0 =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(q1, q1), q0), _mm256_add_epi16(p1, two)), 2);

  // Selects the strong-class results for lanes with bS 4.
  const __m256i intra = _mm256_cmpeq_epi16(bS, _mm256_set1_epi16(4));
  // The choice per sample matches FilterLanes: bS 4 picks strong or plain, the others pick weak.
  const __m256i newP0 = Select(intra, Select(strongP, strongP0, plainP0), weakP0);
  const __m256i newP1 = Select(intra, Select(strongP, strongP1, p1), Select(smoothP, weakP1, p1));
  const __m256i newP2 = Select(_mm256_and_si256(intra, strongP), strongP2, p2);
  const __m256i newQ0 = Select(intra, Select(strongQ, strongQ0, plainQ0), weakQ0);
  const __m256i newQ1 = Select(intra, Select(strongQ, strongQ1, q1), Select(smoothQ, weakQ1, q1));
  const __m256i newQ2 = Select(_mm256_and_si256(intra, strongQ), strongQ2, q2);
  // Lanes that fail the thresholds or have bS 0 keep their samples.
  s.p[0] = Select(filtered, newP0, p0);
  s.p[1] = Select(filtered, newP1, p1);
  s.p[2] = Select(filtered, newP2, p2);
  s.q[0] = Select(filtered, newQ0, q0);
  s.q[1] = Select(filtered, newQ1, q1);
  s.q[2] = Select(filtered, newQ2, q2);
}

// Sixteen 16-bit lanes back to sixteen bytes, in order.
__attribute__((target("avx2"))) inline __m128i PackSixteen(__m256i lanes) {
  // packus works within each 128-bit half. Lanes 0-7 end up in 64-bit element 0 (and 1), and lanes
  // 8-15 in element 2 (and 3).
  const __m256i packed = _mm256_packus_epi16(lanes, lanes);  // bytes 0-7 in each 128-bit half
  // Control 0x08 places element 0 then element 2 in the low 128 bits, giving the sixteen bytes in
  // lane order.
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// FilterSixteen with all sixteen positions in one pass.
__attribute__((target("avx2"))) inline void FilterSixteenAvx2(__m128i (&rows)[8], const int (&segments)[4],
                                                              const LumaEdgeThresholds& t) {
  WideEdgeLanes lanes;
  for (int i = 0; i < 4; ++i) {
    // Zero-extends all sixteen bytes in order across the full register, unlike the per-half
    // unpacks of the SSE2 tier.
    lanes.p[i] = _mm256_cvtepu8_epi16(rows[3 - i]);
    lanes.q[i] = _mm256_cvtepu8_epi16(rows[4 + i]);
  }
  const auto s = [&segments](int k) { return static_cast<int16_t>(segments[k]); };
  // Each segment's strength is repeated for its four positions.
  const __m256i strengths = _mm256_setr_epi16(s(0), s(0), s(0), s(0), s(1), s(1), s(1), s(1), s(2), s(2), s(2), s(2),
                                              s(3), s(3), s(3), s(3));
  FilterWideLanes(lanes, strengths, t);
  // As in FilterSixteen, p3 and q3 are not written back.
  for (int i = 0; i < 3; ++i) {
    rows[3 - i] = PackSixteen(lanes.p[i]);
    rows[4 + i] = PackSixteen(lanes.q[i]);
  }
}

// Edges with all strengths zero are skipped, including edge 0 on the picture's left column or top
// row, so no samples outside the picture are loaded.
bool AnyStrength(const int (&segments)[4]) { return (segments[0] | segments[1] | segments[2] | segments[3]) != 0; }

// 16 rows of 8 bytes to 8 vectors of 16 (column c of every row in vector c), and back.
__attribute__((target("sse2"), always_inline)) inline void Transpose16x8(const __m128i (&rows)[16], __m128i (&columns)[8]) {
  __m128i pairs[8];
  for (int i = 0; i < 8; ++i) pairs[i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
  __m128i quads[8];  // quads[2k]: columns 0-3 of rows 4k..4k+3; quads[2k + 1]: columns 4-7
  for (int k = 0; k < 4; ++k) {
    quads[2 * k] = _mm_unpacklo_epi16(pairs[2 * k], pairs[2 * k + 1]);
    quads[2 * k + 1] = _mm_unpackhi_epi16(pairs[2 * k], pairs[2 * k + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    const __m128i low01 = _mm_unpacklo_epi32(quads[half], quads[2 + half]);   // rows 0-7, two columns
    const __m128i low23 = _mm_unpacklo_epi32(quads[4 + half], quads[6 + half]);  // rows 8-15
    const __m128i high01 = _mm_unpackhi_epi32(quads[half], quads[2 + half]);
    const __m128i high23 = _mm_unpackhi_epi32(quads[4 + half], quads[6 + half]);
    // columns[4 * half + j] is column 4 * half + j.
    columns[4 * half + 0] = _mm_unpacklo_epi64(low01, low23);
    columns[4 * half + 1] = _mm_unpackhi_epi64(low01, low23);
    columns[4 * half + 2] = _mm_unpacklo_epi64(high01, high23);
    columns[4 * half + 3] = _mm_unpackhi_epi64(high01, high23);
  }
}

// Undoes Transpose16x8 and writes eight bytes to each of sixteen rows from origin. Columns 0 and 7
// (p3 and q3) are rewritten with their unchanged values.
__attribute__((target("sse2"), always_inline)) inline void StoreTransposed8x16(const __m128i (&columns)[8], uint8_t* origin,
                                                         ptrdiff_t stride) {
  __m128i pairs[8];  // pairs[2m]: columns 2m, 2m+1 of rows 0-7; pairs[2m + 1]: rows 8-15
  for (int m = 0; m < 4; ++m) {
    pairs[2 * m] = _mm_unpacklo_epi8(columns[2 * m], columns[2 * m + 1]);
    pairs[2 * m + 1] = _mm_unpackhi_epi8(columns[2 * m], columns[2 * m + 1]);
  }
  for (int half = 0; half < 2; ++half) {
    const __m128i left = _mm_unpacklo_epi16(pairs[half], pairs[2 + half]);     // columns 0-3, rows 0-3
    const __m128i right = _mm_unpacklo_epi16(pairs[4 + half], pairs[6 + half]);  // columns 4-7, rows 0-3
    const __m128i leftHigh = _mm_unpackhi_epi16(pairs[half], pairs[2 + half]);  // rows 4-7
    const __m128i rightHigh = _mm_unpackhi_epi16(pairs[4 + half], pairs[6 + half]);
    const __m128i rows[4] = {_mm_unpacklo_epi32(left, right), _mm_unpackhi_epi32(left, right),
                             _mm_unpacklo_epi32(leftHigh, rightHigh), _mm_unpackhi_epi32(leftHigh, rightHigh)};
    for (int k = 0; k < 4; ++k) {
      // Each rows[k] holds two consecutive picture rows, the second in its upper eight bytes.
      uint8_t* row = origin + (half * 8 + 2 * k) * stride;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row), rows[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + stride), _mm_srli_si128(rows[k], 8));
    }
  }
}

using FilterSixteenRoutine = void (*)(__m128i (&rows)[8], const int (&segments)[4], const LumaEdgeThresholds& t);

// Vertical edges through a transpose, then horizontal ones, each with `Filter`.
template <FilterSixteenRoutine Filter>
__attribute__((always_inline)) inline void DeblockEdges(uint8_t* mbOrigin, ptrdiff_t stride,
                                                        const LumaEdgeStrengths& vertical,
                                                        const LumaEdgeStrengths& horizontal,
                                                        const LumaEdgeThresholds& t) {
  for (int edge = 0; edge < 4; ++edge) {
    if (!AnyStrength(vertical[edge])) continue;
    // Eight bytes from four samples left of the edge cover p3..q3. For edge 0 they reach into the
    // left neighbour, which must therefore exist, and AnyStrength ensures it does.
    uint8_t* p3 = mbOrigin + edge * 4 - 4;
    __m128i rows[16];
    for (int row = 0; row < 16; ++row) rows[row] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p3 + row * stride));
    __m128i columns[8];
    Transpose16x8(rows, columns);
    // The filter sees the transposed data exactly as it sees a horizontal edge: vector i is sample
    // i - 4 across the edge.
    Filter(columns, vertical[edge], t);
    StoreTransposed8x16(columns, p3, stride);
  }
  for (int edge = 0; edge < 4; ++edge) {
    if (!AnyStrength(horizontal[edge])) continue;
    // The row four lines above the edge holds p3. For edge 0 it lies in the upper neighbour.
    uint8_t* p3 = mbOrigin + (edge * 4 - 4) * stride;
    __m128i rows[8];
    // Unaligned sixteen-byte loads, since rows carry no alignment guarantee.
    for (int i = 0; i < 8; ++i) rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p3 + i * stride));
    Filter(rows, horizontal[edge], t);
    // Only rows 1 to 6 (p2 to q2) are stored, because rows 0 and 7 never change.
    for (int i = 1; i < 7; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p3 + i * stride), rows[i]);
  }
}

// DeblockEdges and the transposes are always_inline, so their intrinsics are compiled under this
// function's SSE2 target.
__attribute__((target("sse2"))) void DeblockLumaSse2(uint8_t* mbOrigin, ptrdiff_t stride,
                                                     const LumaEdgeStrengths& vertical,
                                                     const LumaEdgeStrengths& horizontal,
                                                     const LumaEdgeThresholds& t) {
  DeblockEdges<FilterSixteen>(mbOrigin, stride, vertical, horizontal, t);
}

// The same edge loop, compiled for AVX2 with the sixteen-lane filter.
__attribute__((target("avx2"))) void DeblockLumaAvx2(uint8_t* mbOrigin, ptrdiff_t stride,
                                                     const LumaEdgeStrengths& vertical,
                                                     const LumaEdgeStrengths& horizontal,
                                                     const LumaEdgeThresholds& t) {
  DeblockEdges<FilterSixteenAvx2>(mbOrigin, stride, vertical, horizontal, t);
}

}  // namespace

// SSE2 belongs to the x86-64 base, so that tier is always listed. AVX2 is appended only when the
// running processor reports it. The list runs from lowest to highest, and DeblockPicture takes the
// last entry.
std::vector<DeblockLumaRoutine> DeblockLumaTiers() {
  std::vector<DeblockLumaRoutine> tiers{DeblockLumaSse2};
  if (__builtin_cpu_supports("avx2")) tiers.push_back(DeblockLumaAvx2);
  return tiers;
}

#else

// Off x86-64 there are no vector tiers, so callers fall back to the scalar filter.
std::vector<DeblockLumaRoutine> DeblockLumaTiers() { return {}; }

#endif

}  // namespace sim::tw5864::h264
