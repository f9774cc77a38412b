/*
 * Renders input pictures and motion status from the board's source configuration. RenderPlanar
 * draws a test pattern as packed I420, or fills the no-signal picture when the signal is lost or
 * the pattern fails. RenderSemiPlanar renders through the planar_ scratch buffer and converts the
 * result to a luma plane followed by interleaved CbCr. MotionStatus packs the per-cell motion hits
 * into 24 bytes.
 */
#include "sim/tw5864/model/source_bank.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sim/tw5864/model/video_timing.h"
#include "sim/tw5864/sources/motion.h"
#include "sim/tw5864/sources/pattern.h"

namespace sim::tw5864 {

namespace {

// Cb and Cr samples pairwise into one plane, as the preview engine stores chroma.
void InterleaveChroma(const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Each SSE2 iteration handles 16 Cb/Cr pairs: unpacklo interleaves the first 8 of each into 16
  // output bytes, and unpackhi does the next 8. The scalar loop finishes the remainder; for
  // example, a count of 40 does 32 pairs by vector and 8 by scalar.
  for (; i + 16 <= count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(b, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(b, r));
  }
#endif
  for (; i < count; ++i) {
    out[2 * i] = cb[i];
    out[2 * i + 1] = cr[i];
  }
}

}  // namespace

SourceBank::SourceBank(const BoardConfig& config) : inputs_(config.sources) {}

std::uint32_t SourceBank::FrameAt(int input, SimTime time) const {
  return static_cast<std::uint32_t>(FramePeriod(Standard(input)).IndexAt(time));
}

void SourceBank::RenderPlanar(int input, std::uint32_t frame, int width, int height,
                              std::vector<std::uint8_t>& out) {
  const std::size_t size = I420FrameSize(width, height);
  // The buffer only grows, so bytes beyond `size` from an earlier, larger picture stay in place.
  if (out.size() < size) out.resize(size);
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const PatternRequest request{Index(input), width, height, Standard(input)};
  // A pattern failure falls back to the same no-signal picture as a lost signal.
  if (SignalPresent(input) &&
      RenderTestPattern(request, frame, PackedI420Planes(out.data(), width, height)) == PatternStatus::kOk) {
    return;
  }
  std::memset(out.data(), kNoSignalLuma, luma);
  std::memset(out.data() + luma, kNoSignalChroma, size - luma);
}

void SourceBank::RenderSemiPlanar(int input, std::uint32_t frame, int width, int height,
                                  std::vector<std::uint8_t>& out) {
  RenderPlanar(input, frame, width, height, planar_);
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  // For 720x480 the luma is 345600 bytes, each chroma plane 86400, and `out` becomes 518400 bytes.
  const std::size_t chroma = luma / 4;
  out.resize(luma + 2 * chroma);
  std::memcpy(out.data(), planar_.data(), luma);
  const std::uint8_t* cb = planar_.data() + luma;
  // In planar_ the Cr plane follows the Cb plane directly, one chroma plane further on.
  InterleaveChroma(cb, cb + chroma, out.data() + luma, chroma);
}

std::array<std::uint8_t, 24> SourceBank::MotionStatus(int input, std::uint32_t frame) const {
  std::array<std::uint8_t, 24> status{};
  if (!SignalPresent(input)) return status;
  // Cells run row by row: cell 37 is column 5, row 2, and lands in status byte 4, bit 5.
  for (int cell = 0; cell < kMotionColumns * kMotionRows; ++cell) {
    if (MotionTouchesCell(Index(input), frame, Standard(input), cell % kMotionColumns, cell / kMotionColumns,
                          kMotionColumns, kMotionRows)) {
      status[cell / 8] |= static_cast<std::uint8_t>(1u << (cell % 8));
    }
  }
  return status;
}

}  // namespace sim::tw5864
