/*
 * Models the card's H.264 encode engine. A rising start bit makes OnStartWritten build a SliceJob
 * from the registers and check its input slot, QP and reference buffer. It then renders the source
 * picture with its OSD lines into picture_, runs the slice encoder into output_, and schedules
 * Complete after a delay that scales with the macroblock count. Complete packs output_ into
 * big-endian bytes, copies them by DMA to the common buffer, writes the bit length and raises the
 * encoder interrupt. The fields busy_, stalled_ and completion_ link the two halves, so a start
 * that arrives while an encode runs unstalled is refused.
 */
#include "sim/tw5864/h264/h264_engine.h"

#include <algorithm>

#include "sim/tw5864/model/osd_overlay.h"

namespace sim::tw5864 {

namespace {
// The copy to the common buffer is capped at this size (262144 32-bit words), so a longer
// bitstream is cut short.
constexpr std::size_t kCommonBufferBytes = 0x100000;
}  // namespace

H264Engine::H264Engine(CardContext& context, EncoderInputEngine& input_engine, const Ddr& ddr)
    : context_(context), input_engine_(input_engine), ddr_(ddr), encoder_(MakePlaceholderSliceEncoder()) {}

SliceJob H264Engine::JobFromRegisters() const {
  const RegisterFile& registers = context_.registers;
  SliceJob job;
  // Three bits give inputs 0..7, one for each row of reference_sizes_.
  job.input = static_cast<int>(registers.Get(reg::kEncoderInput) & 7);
  job.idr = (registers.Get(reg::kEncoderMode) & 0x80) == 0;
  job.qp = static_cast<int>(registers.Field(reg::kEncoderQpOffset, 0, 8));
  // Width comes from bits 8-15 and height from bits 0-7, so each can be up to 255 macroblocks.
  job.width_mbs = static_cast<int>(registers.Field(reg::kEncoderMacroblocks, 8, 8));
  job.height_mbs = static_cast<int>(registers.Field(reg::kEncoderMacroblocks, 0, 8));
  // Both buffer fields are two bits wide, so each picks one of the four buffers an input has.
  job.reconstruction_buffer = static_cast<int>(registers.Field(reg::kEncoderReference, 0, 2));
  job.reference_buffer = static_cast<int>(registers.Field(reg::kEncoderReference, 12, 2));
  job.standard = context_.sources.Standard(job.input);
  return job;
}

// The reference is checked before this picture's size is recorded, so when the reference and
// reconstruction buffers are the same, the check sees the previous picture's size.
void H264Engine::CheckReference(const SliceJob& job) {
  const int size = job.width_mbs * job.height_mbs;
  if (!job.idr && reference_sizes_[job.input][job.reference_buffer] != size) {
    context_.diagnostics.Misprogrammed("H.264 P picture of input %d predicts from reference buffer %d, which %s",
                                       job.input, job.reference_buffer,
                                       reference_sizes_[job.input][job.reference_buffer] == 0
                                           ? "holds no picture"
                                           : "holds a picture of another size");
  }
  // The size is recorded for IDR pictures and after a failed check as well, so the next P picture
  // finds this buffer filled.
  reference_sizes_[job.input][job.reconstruction_buffer] = size;
}

void H264Engine::OverlayOsd(const SliceJob& job, int width, int height) {
  const std::uint32_t area = context_.registers.Get(reg::kOsdArea);
  if (area == 0) return;  // never programmed: no overlay
  const bool wide_columns = (context_.registers.Get(reg::kDdrControlA) & 3) != 0;
  const OsdPass pass = job.reconstruction_buffer >= 2 ? OsdPass::kSecondary : OsdPass::kMain;
  // The register holds the area in 4096-byte units; widening it to 64 bits before the shift keeps
  // the top bits of the address.
  DrawOsdLines(ddr_, wide_columns, std::uint64_t{area} << 12, job.input, pass,
               {PackedI420Planes(picture_.data(), width, height), width, height});
}

void H264Engine::OnStartWritten(std::uint32_t old_value, std::uint32_t value) {
  // Only a 0-to-1 edge of the start bit counts: rewriting the bit while it stays 1, or clearing
  // it, does nothing.
  if ((old_value & kStartBit) != 0 || (value & kStartBit) == 0) return;
  if (busy_ && !stalled_) {
    context_.diagnostics.Misprogrammed("H.264 engine started while it encodes: ignored");
    return;
  }
  // A stalled picture is abandoned by the next start.
  context_.events.Cancel(completion_);
  busy_ = true;
  stalled_ = false;
  context_.counters.encodes_started.fetch_add(1, std::memory_order_relaxed);

  SliceJob job = JobFromRegisters();
  const int slot = static_cast<int>(context_.registers.Field(reg::kEncoderFrame, 12, 2));
  // Encoding the slot that was last consumed again is accepted without a ready frame; any other
  // stale slot only draws a warning, and the encode still goes ahead.
  if (!input_engine_.Ready(job.input) && input_engine_.Consumed(job.input) != slot) {
    context_.diagnostics.Misprogrammed("H.264 engine started on input %d slot %d, which holds no new frame",
                                       job.input, slot);
  }
  input_engine_.SetConsumed(job.input, slot);
  job.source_frame = input_engine_.Slot(job.input, slot).frame;
  // The QP field is 8 bits, so values 52..255 reach this point; 200, for example, is encoded as
  // 51.
  if (job.qp > 51) {
    context_.diagnostics.Misprogrammed("H.264 QP %d out of range: 51 used", job.qp);
    job.qp = 51;
  }
  CheckReference(job);

  // A 5-bit offset of 0..31 zero bits that the driver later fills with its slice header.
  const int header_bits = static_cast<int>(context_.registers.Field(reg::kEncoderQpOffset, 8, 5));
  output_.Clear();
  output_.PutBits(0, header_bits);
  SlicePicture picture;
  // When the encoder needs no picture or a dimension is 0, the encoder gets an empty SlicePicture.
  if (encoder_->NeedsPicture() && job.width_mbs > 0 && job.height_mbs > 0) {
    // For example, 46 macroblocks (736 samples) wide is clipped to 720.
    picture.width = std::min(job.width_mbs * 16, 720);
    picture.height = std::min(job.height_mbs * 16, 576);
    context_.sources.RenderPlanar(job.input, job.source_frame, picture.width, picture.height, picture_);
    OverlayOsd(job, picture.width, picture.height);
    // The planes are packed as I420: at 720x576, Cb starts at 414720 and Cr at 518400.
    const std::size_t luma = static_cast<std::size_t>(picture.width) * picture.height;
    picture.y = picture_.data();
    picture.cb = picture.y + luma;
    picture.cr = picture.cb + luma / 4;
  }
  // A failed encode only warns; whatever output_ holds is still delivered.
  if (!encoder_->Encode(job, picture, output_)) {
    context_.diagnostics.Misprogrammed("H.264 engine cannot encode a %dx%d-macroblock picture", job.width_mbs,
                                       job.height_mbs);
  }

  // A stall leaves busy_ set and schedules nothing, so no interrupt follows until a later start
  // abandons the picture.
  if (context_.faults.engine_stall[static_cast<int>(Engine::kH264)].Fire()) {
    stalled_ = true;
    return;
  }
  // An empty picture is charged as one macroblock. A 22x15 picture (330 macroblocks) takes a
  // quarter of the 704x480 time, and the result is at least one tick.
  const int macroblocks = std::max(job.width_mbs * job.height_mbs, 1);
  const SimTime latency =
      std::max<SimTime>(1, context_.config.encode_time_704x480 * macroblocks / kMacroblocks704x480);
  completion_ = context_.events.Schedule(context_.Now() + latency, [this](SimTime when) { Complete(when); });
}

void H264Engine::Complete(SimTime) {
  // busy_ is cleared before the DMA, so a failed DMA still leaves the engine free to start again.
  completion_ = 0;
  busy_ = false;
  const std::size_t bits = output_.BitCount();
  // This is bits / 32 + 1 words: 100 bits give 4 words, and 96 bits also give 4, the last word
  // being zero.
  const std::size_t words = std::min(bits / 32 + 1, kCommonBufferBytes / 4);
  dma_.resize(4 * words);
  for (std::size_t i = 0; i < words; ++i) {
    const std::uint32_t word = output_.Word(i);
    // The most significant byte goes first, so memory holds big-endian words.
    for (int b = 0; b < 4; ++b) dma_[4 * i + b] = static_cast<std::uint8_t>(word >> (24 - 8 * b));
  }
  // When the DMA fails, the length register, the interrupt and the completion counter stay
  // untouched.
  if (!context_.Dma(context_.registers.Get(reg::kCommonBufferBase), dma_.data(), dma_.size(), "H.264 output")) return;
  context_.registers.Set(reg::kEncoderLength, static_cast<std::uint32_t>(bits));
  context_.interrupts.Raise(reg::kStatusEncoder);
  context_.counters.encodes_completed.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace sim::tw5864
