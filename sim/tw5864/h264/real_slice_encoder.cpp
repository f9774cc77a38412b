/*
 * Adapts the H.264 slice encoder to the engine's interface, keeping reference states per input
 * across calls. Each call first pads an internal bit writer with zeros up to the sink's bit count
 * and encodes into it. It then appends only the bits from that count on, so the sink's header bits
 * stay as they are and the padding is never copied.
 */
#include "sim/tw5864/h264/real_slice_encoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "sim/tw5864/h264/bit_writer.h"
#include "sim/tw5864/h264/reference_state.h"
#include "sim/tw5864/h264/slice_encoder.h"

namespace sim::tw5864 {

namespace {

constexpr int kInputs = 8;
constexpr int kReferenceBuffers = 4;  // per input: 0/1 main stream, 2/3 secondary

// Bits [position, position + count) of the writer, count <= 32, most significant first.
std::uint32_t ReadBits(const h264::BitWriter& writer, std::size_t position, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    std::size_t bit = position + static_cast<std::size_t>(i);
    value = (value << 1) | ((writer.ByteAt(bit / 8) >> (7 - bit % 8)) & 1u);
  }
  return value;
}

class RealSliceEncoder final : public SliceDataEncoder {
 public:
  bool NeedsPicture() const override { return true; }

  bool Encode(const SliceJob& job, const SlicePicture& picture, BitSink& out) override {
    // Any out-of-range input or buffer number fails before the sink is touched.
    if (job.input < 0 || job.input >= kInputs || job.reconstruction_buffer < 0 ||
        job.reconstruction_buffer >= kReferenceBuffers || job.reference_buffer < 0 ||
        job.reference_buffer >= kReferenceBuffers) {
      return false;
    }
    auto& references = references_[static_cast<std::size_t>(job.input)];
    // The engine predicts from one buffer and writes its reconstruction into another (or the same).
    const h264::ReferenceState& reference = references[static_cast<std::size_t>(job.reference_buffer)];
    h264::ReferenceState& reconstruction = references[static_cast<std::size_t>(job.reconstruction_buffer)];
    // The job's picture is packed, so each chroma stride is half the luma width.
    h264::Picture source{picture.y, picture.cb, picture.cr, picture.width, picture.width / 2, picture.width / 2,
                         picture.width, picture.height};
    h264::EncodeParams params;
    params.type = job.idr ? h264::SliceType::kIdr : h264::SliceType::kP;
    params.qp = job.qp;

    writer_.Clear();
    const std::size_t offset = out.BitCount();
    // The padding makes writer bit positions equal to sink bit positions, so the writer's word
    // boundaries line up with the sink's.
    for (std::size_t left = offset; left > 0;) {
      int n = left > 32 ? 32 : static_cast<int>(left);
      writer_.PutBits(0, n);
      left -= static_cast<std::size_t>(n);
    }
    h264::EncodeResult result = h264::EncodeSliceData(source, params, reference, reconstruction, writer_);
    if (result.status != h264::EncodeStatus::kOk) return false;

    // Up to the next word boundary bit by bit, then whole words.
    std::size_t position = offset;
    if (position % 32 != 0) {
      // With 70 bits already in the sink, 26 bits are copied singly to reach bit 96, or fewer if
      // the slice data ends sooner.
      const std::size_t n = std::min<std::size_t>(32 - position % 32, writer_.BitCount() - position);
      out.PutBits(ReadBits(writer_, position, static_cast<int>(n)), static_cast<int>(n));
      position += n;
    }
    for (; position < writer_.BitCount(); position += 32) {
      const std::size_t left = writer_.BitCount() - position;
      const std::uint32_t word = writer_.WordAt(position / 32);
      if (left >= 32) {
        out.PutBits(word, 32);
      } else {
        // The last partial word contributes only its top `left` bits.
        out.PutBits(word >> (32 - left), static_cast<int>(left));
      }
    }
    return true;
  }

 private:
  // Indexed by input, then by buffer number. These persist across Encode calls and carry each
  // stream's references.
  std::array<std::array<h264::ReferenceState, kReferenceBuffers>, kInputs> references_;
  h264::BitWriter writer_;
};

}  // namespace

std::unique_ptr<SliceDataEncoder> MakeRealSliceEncoder() { return std::make_unique<RealSliceEncoder>(); }

}  // namespace sim::tw5864
