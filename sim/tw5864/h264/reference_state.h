#pragma once

#include <cstdint>
#include <vector>

#include "sim/tw5864/h264/coded_block_map.h"
#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/picture.h"

namespace sim::tw5864::h264 {

// What the engine keeps between pictures of one stream: the deblocked reconstruction of the last
// picture (the pixels a decoder holds as its reference), plus working storage reused by every
// encode so that steady-state encoding allocates nothing. A picture is coded over its reference.
class ReferenceState {
 public:
  bool HasReference() const { return hasReference_; }
  // The reconstruction of the last encoded picture; only meaningful when HasReference().
  Picture Reconstructed() const { return reference_.View(); }
  // Forgets the reference, e.g. after an engine reset; the next picture must be an IDR picture.
  void Reset() { hasReference_ = false; }

 private:
  friend class SliceEncoder;

  FrameBuffer reference_;
  CodedBlockMap blocks_;  // of the picture being coded
  std::vector<MacroblockSads> rowSads_;  // of the macroblock row being coded (P pictures)
  bool hasReference_ = false;
  // Which picture the buffer holds (unique among all states, 0 for none yet), which picture it was
  // predicted from (0 for an IDR picture), and per macroblock whether its deblocked reconstruction
  // equals that picture's there (skipped, and no filtered edge reaches it). An engine that takes two
  // buffers in turn codes into the one holding the reference's own predecessor, which it then need
  // not overwrite where the reference did not change.
  std::uint64_t picture_ = 0;
  std::uint64_t predictedFrom_ = 0;
  std::vector<std::uint8_t> unchanged_;
};

}  // namespace sim::tw5864::h264
