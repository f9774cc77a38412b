#pragma once

// The interface between the H.264 engine's register side and the code that produces slice data,
// so that a real encoder can replace the placeholder without touching the engine.

#include <cstdint>
#include <memory>

#include "sim/tw5864/model/bit_sink.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

// One picture as the engine was programmed to encode it.
struct SliceJob {
  int input = 0;            // 0-7 (0x002C)
  bool idr = true;          // intra (IDR) picture, else P
  int qp = 26;              // 0-51 (0x1000 bits 0-7)
  int width_mbs = 44;       // 0x0218 bits 8-15
  int height_mbs = 30;      // 0x0218 bits 0-7
  // The input's reference memory has four pictures: 0/1 for the main stream, 2/3 for the
  // secondary. The engine writes its reconstruction into one and predicts from the other.
  int reconstruction_buffer = 0;  // 0x0210 bits 0-1
  int reference_buffer = 1;       // 0x0210 bits 12-13
  std::uint32_t source_frame = 0;
  LineStandard standard = LineStandard::k525;
};

// A packed I420 picture of width_mbs * 16 x height_mbs * 16 pixels.
struct SlicePicture {
  const std::uint8_t* y = nullptr;
  const std::uint8_t* cb = nullptr;
  const std::uint8_t* cr = nullptr;
  int width = 0;
  int height = 0;
};

class SliceDataEncoder {
 public:
  virtual ~SliceDataEncoder() = default;
  // False when the encoder ignores the pixels (the model then skips rendering the picture).
  virtual bool NeedsPicture() const = 0;
  // Appends slice_data() and rbsp_slice_trailing_bits() to `out`, which already holds the bits
  // the driver's slice header will occupy. Returns false, appending nothing, when the job
  // cannot be encoded.
  virtual bool Encode(const SliceJob& job, const SlicePicture& picture, BitSink& out) = 0;
};

// The simplest slice data a decoder accepts: every macroblock of an IDR picture Intra 16x16 with
// DC prediction and no residual (a flat grey picture), every macroblock of a P picture skipped
// (a copy of the reference). Its size does not follow the QP.
std::unique_ptr<SliceDataEncoder> MakePlaceholderSliceEncoder();

}  // namespace sim::tw5864
