/*
 * Builds H.264 intra predictions for 16x16 luma and 8x8 chroma blocks in vertical, horizontal, DC
 * and plane modes. Gather must run first: the fill functions read top, left and topLeft, and DC
 * also reads hasTop and hasLeft. IsAvailable says which modes a block's position allows, since
 * vertical needs the top row, horizontal the left column, and plane both. Plane prediction uses
 * SSE2 lanes on x86-64 and a scalar loop on other targets.
 */
#include "sim/tw5864/h264/intra_pred.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {


// Each of the N rows is a copy of the top row, so hasTop must be true.
template <int N>
void FillVertical(const IntraNeighbours<N>& n, uint8_t* prediction) {
  for (int y = 0; y < N; ++y) {
    std::memcpy(prediction + y * N, n.top, N);
  }
}

template <int N>
void FillHorizontal(const IntraNeighbours<N>& n, uint8_t* prediction) {
  for (int y = 0; y < N; ++y) {
    std::memset(prediction + y * N, n.left[y], N);
  }
}

// Sample p[-1, k] of the left column with k = -1 meaning the top-left corner (and likewise for
// the top row), as the plane mode's gradient sums need.
template <int N>
int LeftAt(const IntraNeighbours<N>& n, int k) {
  return k < 0 ? n.topLeft : n.left[k];
}
template <int N>
int TopAt(const IntraNeighbours<N>& n, int k) {
  return k < 0 ? n.topLeft : n.top[k];
}

// Plane prediction; the gradient scale differs between luma (5) and 4:2:0 chroma (34).
template <int N>
void FillPlane(const IntraNeighbours<N>& n, int gradientScale, uint8_t* prediction) {
  // For N = 16 the first pair is top[8] against top[6] and the last is top[15] against topLeft (k
  // = -1). For N = 8 the last pair is top[7] against topLeft.
  constexpr int half = N / 2;
  int horizontal = 0;
  int vertical = 0;
  for (int i = 0; i < half; ++i) {
    horizontal += (i + 1) * (TopAt(n, half + i) - TopAt(n, half - 2 - i));
    vertical += (i + 1) * (LeftAt(n, half + i) - LeftAt(n, half - 2 - i));
  }
  // a comes from the bottom-left and top-right neighbours.
  const int a = 16 * (n.left[N - 1] + n.top[N - 1]);
  // For luma, a horizontal sum of 100 gives b = (500 + 32) >> 6 = 8.
  const int b = (gradientScale * horizontal + 32) >> 6;
  const int c = (gradientScale * vertical + 32) >> 6;
#if defined(__x86_64__)
  // Every sum lies within -11,472..19,648 (gradients of 8-bit samples), so 16-bit lanes are
  // exact, and the saturating pack is the clip.
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(b));
  // The eight lanes hold 0, b, 2b, ..., 7b.
  const __m128i columns = _mm_mullo_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), step);
  for (int y = 0; y < N; ++y) {
    // This is the value at x = 0, before the shift, including the +16 rounding; for N = 16 the
    // column offset is -7.
    const int rowStart = a + b * (0 - (half - 1)) + c * (y - (half - 1)) + 16;
    const __m128i left = _mm_srai_epi16(_mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(rowStart)), columns), 5);
    if constexpr (N == 16) {
      // Lanes for x = 8..15 start 8b further on, and the saturating pack clips them to 0..255.
      const __m128i right = _mm_srai_epi16(
          _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(rowStart + 8 * b)), columns), 5);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(prediction + y * N), _mm_packus_epi16(left, right));
    } else {
      // For N = 8 only the lower 8 bytes of the pack form the row.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(prediction + y * N), _mm_packus_epi16(left, left));
    }
  }
#else
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      prediction[y * N + x] =
          static_cast<uint8_t>(std::clamp((a + b * (x - (half - 1)) + c * (y - (half - 1)) + 16) >> 5, 0, 255));
    }
  }
#endif
}

int SumOf(const uint8_t* samples, int count) {
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    sum += samples[i];
  }
  return sum;
}

// For example, if every top sample is 100 and every left sample 120, the value is (1600 + 1920 +
// 16) >> 5 = 110. With one edge the value is the rounded mean of its 16 samples, and with neither
// it is 128.
void FillLumaDc(const IntraNeighbours<16>& n, uint8_t* prediction) {
  int value = 128;
  if (n.hasTop && n.hasLeft) {
    value = (SumOf(n.top, 16) + SumOf(n.left, 16) + 16) >> 5;
  } else if (n.hasTop) {
    value = (SumOf(n.top, 16) + 8) >> 4;
  } else if (n.hasLeft) {
    value = (SumOf(n.left, 16) + 8) >> 4;
  }
  std::memset(prediction, value, 256);
}

// Chroma DC works per 4x4 quarter. The corner quarters use both edges; the top-right quarter
// prefers its top samples and the bottom-left quarter its left samples.
void FillChromaDc(const IntraNeighbours<8>& n, uint8_t* prediction) {
  for (int quarter = 0; quarter < 4; ++quarter) {
    // Quarters 0..3 start at (0,0), (4,0), (0,4) and (4,4).
    const int x0 = (quarter % 2) * 4;
    const int y0 = (quarter / 2) * 4;
    const int topSum = SumOf(n.top + x0, 4);
    const int leftSum = SumOf(n.left + y0, 4);
    int value = 128;
    // Quarters 0 and 3 count as diagonal; when only one edge exists, they fall to the last
    // branches, which prefer the top samples.
    const bool diagonal = (x0 == y0);
    if (diagonal && n.hasTop && n.hasLeft) {
      value = (topSum + leftSum + 4) >> 3;
    } else if (x0 > 0 && y0 == 0) {
      value = n.hasTop ? (topSum + 2) >> 2 : (n.hasLeft ? (leftSum + 2) >> 2 : 128);
    } else if (x0 == 0 && y0 > 0) {
      value = n.hasLeft ? (leftSum + 2) >> 2 : (n.hasTop ? (topSum + 2) >> 2 : 128);
    } else if (n.hasTop) {
      value = (topSum + 2) >> 2;
    } else if (n.hasLeft) {
      value = (leftSum + 2) >> 2;
    }
    for (int y = 0; y < 4; ++y) {
      std::memset(prediction + (y0 + y) * 8 + x0, value, 4);
    }
  }
}

}  // namespace

template <int N>
void IntraNeighbours<N>::Gather(const uint8_t* plane, int stride, int x, int y) {
  // Availability depends only on whether the block lies past the plane's first row or column.
  hasTop = y > 0;
  hasLeft = x > 0;
  if (hasTop) {
    std::memcpy(top, plane + (y - 1) * stride + x, N);
  }
  if (hasLeft) {
    for (int i = 0; i < N; ++i) {
      left[i] = plane[(y + i) * stride + x - 1];
    }
  }
  // topLeft is 0 unless both edges exist; only plane prediction reads it, and plane requires both
  // edges.
  topLeft = (hasTop && hasLeft) ? plane[(y - 1) * stride + x - 1] : 0;
}

// Gather is defined in this file, so both block sizes are instantiated here.
template struct IntraNeighbours<16>;
template struct IntraNeighbours<8>;

bool IsAvailable(LumaIntraMode mode, const IntraNeighbours<16>& n) {
  switch (mode) {
    case LumaIntraMode::kVertical:
      return n.hasTop;
    case LumaIntraMode::kHorizontal:
      return n.hasLeft;
    case LumaIntraMode::kDc:
      return true;
    case LumaIntraMode::kPlane:
      return n.hasTop && n.hasLeft;
  }
  // Reached only for values outside the enum.
  return false;
}

bool IsAvailable(ChromaIntraMode mode, const IntraNeighbours<8>& n) {
  switch (mode) {
    case ChromaIntraMode::kDc:
      return true;
    case ChromaIntraMode::kHorizontal:
      return n.hasLeft;
    case ChromaIntraMode::kVertical:
      return n.hasTop;
    case ChromaIntraMode::kPlane:
      return n.hasTop && n.hasLeft;
  }
  return false;
}

void PredictLuma16x16(LumaIntraMode mode, const IntraNeighbours<16>& n, uint8_t prediction[256]) {
  switch (mode) {
    case LumaIntraMode::kVertical:
      FillVertical(n, prediction);
      return;
    case LumaIntraMode::kHorizontal:
      FillHorizontal(n, prediction);
      return;
    case LumaIntraMode::kDc:
      FillLumaDc(n, prediction);
      return;
    case LumaIntraMode::kPlane:
      FillPlane(n, 5, prediction);
      return;
  }
}

void PredictChroma8x8(ChromaIntraMode mode, const IntraNeighbours<8>& n, uint8_t prediction[64]) {
  switch (mode) {
    case ChromaIntraMode::kDc:
      FillChromaDc(n, prediction);
      return;
    case ChromaIntraMode::kHorizontal:
      FillHorizontal(n, prediction);
      return;
    case ChromaIntraMode::kVertical:
      FillVertical(n, prediction);
      return;
    case ChromaIntraMode::kPlane:
      FillPlane(n, 34, prediction);
      return;
  }
}

}  // namespace sim::tw5864::h264
