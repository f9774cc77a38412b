#pragma once

// The signal sources on the card's inputs as the engines see them: per input a line standard
// and a signal that is present or lost, pictures from the shared test-pattern library, motion
// status on the motion-detection grid, and the tone samples of the audio inputs.

#include <array>
#include <cstdint>
#include <vector>

#include "sim/clock.h"
#include "sim/tw5864/model/board_config.h"
#include "sim/tw5864/sources/picture.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

// The motion-detection grid: 16 columns x 12 rows, one bit per cell, 24 status bytes; byte i
// bit b is cell 8i + b, cells numbered row by row.
inline constexpr int kMotionColumns = 16;
inline constexpr int kMotionRows = 12;

// A lost signal gives this picture (black, no code): the engines keep delivering.
inline constexpr std::uint8_t kNoSignalLuma = 16;
inline constexpr std::uint8_t kNoSignalChroma = 128;

class SourceBank {
 public:
  explicit SourceBank(const BoardConfig& config);

  bool SignalPresent(int input) const { return inputs_[Index(input)].signal_present; }
  void SetSignalPresent(int input, bool present) { inputs_[Index(input)].signal_present = present; }
  LineStandard Standard(int input) const { return inputs_[Index(input)].standard; }

  // The frame the input's camera shows at `time`.
  std::uint32_t FrameAt(int input, SimTime time) const;

  // The picture of (input, frame) at width x height as the preview engine stores it: the luma
  // plane, then Cb/Cr interleaved at half height. `out` is resized to width * height * 3 / 2.
  void RenderSemiPlanar(int input, std::uint32_t frame, int width, int height, std::vector<std::uint8_t>& out);
  // The same picture as packed I420 (for the encoder) in the first I420FrameSize(width, height) bytes
  // of `out`, which grows to hold them and never shrinks: an engine that alternates between two
  // picture sizes does not clear its buffer each time.
  void RenderPlanar(int input, std::uint32_t frame, int width, int height, std::vector<std::uint8_t>& out);

  std::array<std::uint8_t, 24> MotionStatus(int input, std::uint32_t frame) const;

 private:
  static int Index(int input) { return input & (kSourceInputCount - 1); }

  std::array<InputSource, kSourceInputCount> inputs_;
  std::vector<std::uint8_t> planar_;
};

}  // namespace sim::tw5864
