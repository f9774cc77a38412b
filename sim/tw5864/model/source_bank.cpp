#include "sim/tw5864/model/source_bank.h"

#include <algorithm>
#include <cstring>

#include "sim/tw5864/model/video_timing.h"
#include "sim/tw5864/sources/motion.h"
#include "sim/tw5864/sources/pattern.h"

namespace sim::tw5864 {

SourceBank::SourceBank(const BoardConfig& config) : inputs_(config.sources) {}

std::uint32_t SourceBank::FrameAt(int input, SimTime time) const {
  return static_cast<std::uint32_t>(FramePeriod(Standard(input)).IndexAt(time));
}

void SourceBank::RenderPlanar(int input, std::uint32_t frame, int width, int height,
                              std::vector<std::uint8_t>& out) {
  out.resize(I420FrameSize(width, height));
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const PatternRequest request{Index(input), width, height, Standard(input)};
  if (SignalPresent(input) &&
      RenderTestPattern(request, frame, PackedI420Planes(out.data(), width, height)) == PatternStatus::kOk) {
    return;
  }
  std::memset(out.data(), kNoSignalLuma, luma);
  std::memset(out.data() + luma, kNoSignalChroma, out.size() - luma);
}

void SourceBank::RenderSemiPlanar(int input, std::uint32_t frame, int width, int height,
                                  std::vector<std::uint8_t>& out) {
  RenderPlanar(input, frame, width, height, planar_);
  const std::size_t luma = static_cast<std::size_t>(width) * height;
  const std::size_t chroma = luma / 4;
  out.resize(luma + 2 * chroma);
  std::memcpy(out.data(), planar_.data(), luma);
  const std::uint8_t* cb = planar_.data() + luma;
  const std::uint8_t* cr = cb + chroma;
  std::uint8_t* interleaved = out.data() + luma;
  for (std::size_t i = 0; i < chroma; ++i) {
    interleaved[2 * i] = cb[i];
    interleaved[2 * i + 1] = cr[i];
  }
}

std::array<std::uint8_t, 24> SourceBank::MotionStatus(int input, std::uint32_t frame) const {
  std::array<std::uint8_t, 24> status{};
  if (!SignalPresent(input)) return status;
  for (int cell = 0; cell < kMotionColumns * kMotionRows; ++cell) {
    if (MotionTouchesCell(Index(input), frame, Standard(input), cell % kMotionColumns, cell / kMotionColumns,
                          kMotionColumns, kMotionRows)) {
      status[cell / 8] |= static_cast<std::uint8_t>(1u << (cell % 8));
    }
  }
  return status;
}

}  // namespace sim::tw5864
