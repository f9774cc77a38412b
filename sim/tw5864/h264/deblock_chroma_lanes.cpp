#include "sim/tw5864/h264/deblock_chroma_lanes.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sim::tw5864::h264 {

#if defined(__x86_64__)

namespace {

__attribute__((target("sse2"))) inline __m128i Abs16(__m128i x) {
  return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__attribute__((target("sse2"))) inline __m128i Clip3(__m128i low, __m128i high, __m128i x) {
  return _mm_min_epi16(_mm_max_epi16(x, low), high);
}

__attribute__((target("sse2"))) inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// p1, p0, q0, q1 across an edge for eight positions along it, one 16-bit lane each.
struct ChromaEdge {
  __m128i p1, p0, q0, q1;
};

// Strengths of the eight positions: two per luma segment.
__attribute__((target("sse2"))) inline __m128i PositionStrengths(const int (&segments)[4]) {
  const auto s = [&segments](int i) { return static_cast<int16_t>(segments[i]); };
  return _mm_setr_epi16(s(0), s(0), s(1), s(1), s(2), s(2), s(3), s(3));
}

// New p0 and q0 of every position (unchanged where the edge is left alone).
__attribute__((target("sse2"))) void FilterChromaLanes(ChromaEdge& e, __m128i bS, const LumaEdgeThresholds& t) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i filtered = _mm_and_si128(
      _mm_and_si128(_mm_cmplt_epi16(Abs16(_mm_sub_epi16(e.p0, e.q0)), _mm_set1_epi16(static_cast<int16_t>(t.alpha))),
                    _mm_cmplt_epi16(Abs16(_mm_sub_epi16(e.p1, e.p0)), _mm_set1_epi16(static_cast<int16_t>(t.beta)))),
      _mm_and_si128(_mm_cmplt_epi16(Abs16(_mm_sub_epi16(e.q1, e.q0)), _mm_set1_epi16(static_cast<int16_t>(t.beta))),
                    _mm_cmpgt_epi16(bS, zero)));
  if (_mm_movemask_epi8(filtered) == 0) return;

  // Strengths 1-3: a delta clipped to tC0 + 1.
  const __m128i tc = _mm_add_epi16(
      Select(_mm_cmpeq_epi16(bS, _mm_set1_epi16(1)), _mm_set1_epi16(t.tc0[0]),
             Select(_mm_cmpeq_epi16(bS, _mm_set1_epi16(2)), _mm_set1_epi16(t.tc0[1]), _mm_set1_epi16(t.tc0[2]))),
      _mm_set1_epi16(1));
  const __m128i delta = Clip3(
      _mm_sub_epi16(zero, tc), tc,
      _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(e.q0, e.p0), 2), _mm_sub_epi16(e.p1, e.q1)),
                                   _mm_set1_epi16(4)),
                     3));
  const __m128i max = _mm_set1_epi16(255);
  const __m128i weakP0 = Clip3(zero, max, _mm_add_epi16(e.p0, delta));
  const __m128i weakQ0 = Clip3(zero, max, _mm_sub_epi16(e.q0, delta));
  // Strength 4: (2 p1 + p0 + q1 + 2) >> 2 and (2 q1 + q0 + p1 + 2) >> 2.
  const __m128i two = _mm_set1_epi16(2);
  const __m128i strongP0 =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(e.p1, e.p1), e.p0), _mm_add_epi16(e.q1, two)), 2);
  const __m128i strongQ0 =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(e.q1, e.q1), e.q0), _mm_add_epi16(e.p1, two)), 2);
  const __m128i intra = _mm_cmpeq_epi16(bS, _mm_set1_epi16(4));
  e.p0 = Select(filtered, Select(intra, strongP0, weakP0), e.p0);
  e.q0 = Select(filtered, Select(intra, strongQ0, weakQ0), e.q0);
}

__attribute__((target("sse2"))) inline __m128i Load32(const uint8_t* at) {
  int32_t word;
  std::memcpy(&word, at, sizeof(word));
  return _mm_cvtsi32_si128(word);
}

__attribute__((target("sse2"))) inline __m128i Widen(__m128i bytes) {
  return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}

// The vertical edge whose p1 is at `p1` in row 0: eight rows of four samples turned into lanes.
__attribute__((target("sse2"))) void FilterVerticalEdge(uint8_t* p1, ptrdiff_t stride, const int (&segments)[4],
                                                       const LumaEdgeThresholds& t) {
  __m128i pairs[4];  // rows 2i and 2i + 1 interleaved: p1 p1 p0 p0 q0 q0 q1 q1
  for (int i = 0; i < 4; ++i) {
    pairs[i] = _mm_unpacklo_epi8(Load32(p1 + 2 * i * stride), Load32(p1 + (2 * i + 1) * stride));
  }
  const __m128i top = _mm_unpacklo_epi16(pairs[0], pairs[1]);     // rows 0-3: p1 x4, p0 x4, q0 x4, q1 x4
  const __m128i bottom = _mm_unpacklo_epi16(pairs[2], pairs[3]);  // rows 4-7
  const __m128i p = _mm_unpacklo_epi32(top, bottom);              // p1 of rows 0-7, then p0
  const __m128i q = _mm_unpackhi_epi32(top, bottom);              // q0, then q1
  ChromaEdge e{Widen(p), Widen(_mm_srli_si128(p, 8)), Widen(q), Widen(_mm_srli_si128(q, 8))};
  FilterChromaLanes(e, PositionStrengths(segments), t);
  // p0 and q0 of each row side by side, two bytes per row.
  const __m128i p0q0 = _mm_unpacklo_epi8(_mm_packus_epi16(e.p0, e.p0), _mm_packus_epi16(e.q0, e.q0));
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), p0q0);
  for (int row = 0; row < 8; ++row) {
    std::memcpy(p1 + row * stride + 1, bytes + 2 * row, 2);
  }
}

// The horizontal edge whose q0 row starts at `q0`.
__attribute__((target("sse2"))) void FilterHorizontalEdge(uint8_t* q0, ptrdiff_t stride, const int (&segments)[4],
                                                         const LumaEdgeThresholds& t) {
  auto load = [](const uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); };
  ChromaEdge e{Widen(load(q0 - 2 * stride)), Widen(load(q0 - stride)), Widen(load(q0)), Widen(load(q0 + stride))};
  FilterChromaLanes(e, PositionStrengths(segments), t);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(q0 - stride), _mm_packus_epi16(e.p0, e.p0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(q0), _mm_packus_epi16(e.q0, e.q0));
}

bool AnyStrength(const int (&segments)[4]) { return (segments[0] | segments[1] | segments[2] | segments[3]) != 0; }

}  // namespace

bool DeblockChromaLanes(uint8_t* mbOrigin, ptrdiff_t stride, const LumaEdgeStrengths& vertical,
                        const LumaEdgeStrengths& horizontal, const LumaEdgeThresholds& t) {
  for (int edge = 0; edge < 2; ++edge) {
    if (AnyStrength(vertical[edge * 2])) FilterVerticalEdge(mbOrigin + edge * 4 - 2, stride, vertical[edge * 2], t);
  }
  for (int edge = 0; edge < 2; ++edge) {
    if (AnyStrength(horizontal[edge * 2])) {
      FilterHorizontalEdge(mbOrigin + edge * 4 * stride, stride, horizontal[edge * 2], t);
    }
  }
  return true;
}

#else

bool DeblockChromaLanes(uint8_t*, ptrdiff_t, const LumaEdgeStrengths&, const LumaEdgeStrengths&,
                        const LumaEdgeThresholds&) {
  return false;
}

#endif

}  // namespace sim::tw5864::h264
