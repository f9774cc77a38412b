/*
 * Captures preview pictures once per frame. OnFrame picks the inputs that the schedule names for
 * this frame of the mask cycle and that the enable register allows. It renders each at the size
 * SizeOf derives, writes it by DMA to that input's current buffer and reports completion.
 * next_is_first_ alternates each input's two buffers and returns to the first on disable,
 * overflow_ blocks capture until acknowledged, and status reads mirror the enable register once a
 * write has settled.
 */
#include "sim/tw5864/model/preview_engine.h"

#include "sim/tw5864/model/schedule.h"
#include "sim/tw5864/model/video_timing.h"

namespace sim::tw5864 {

namespace {
constexpr ScheduleRegisters kPreviewSchedule{reg::kPreviewSlotInputs, reg::kPreviewMaskFirst, reg::kPreviewHold};
}  // namespace

std::uint32_t PreviewEngine::ReadStatus() {
  if (status_settle_.Read()) status_ = context_.registers.Get(reg::kPreviewEnable);
  return status_;
}

void PreviewEngine::OnEnableWritten(std::uint32_t old_value, std::uint32_t value) {
  status_settle_.Start(context_.config.settle_reads);
  // A disabled input starts over with its first buffer.
  for (int input = 0; input < 16; ++input) {
    const std::uint32_t bit = 1u << input;
    // Only a 1-to-0 change resets the order; re-enabling keeps it.
    if ((old_value & bit) != 0 && (value & bit) == 0) next_is_first_[input] = true;
  }
}

PictureSize PreviewEngine::SizeOf(int input) const {
  const RegisterFile& registers = context_.registers;
  const bool lines_625 = registers.Get(reg::kPreviewStandard) == k625LineValue;
  const int frame_lines = lines_625 ? 576 : 480;
  if (((registers.Get(reg::kPreviewHalfWidth) >> input) & 1) == 0) {
    const bool wide = input < 4 && registers.Field(reg::kPreviewSize, 2 * input, 2) == 3;
    return {wide ? 720 : 704, frame_lines};
  }
  const std::uint32_t scale_register = input < 8 ? reg::kPreviewScaleLow : reg::kPreviewScaleHigh;
  // Each scale register holds eight 2-bit fields, so input 9 reads bits 2-3 of the high one; a
  // field of 1 gives 176 wide, any other value 352.
  const std::uint32_t scale = registers.Field(scale_register, 2 * (input % 8), 2);
  return {scale == 1 ? 176 : 352, frame_lines / 2};
}

void PreviewEngine::OnFrame(std::int64_t frame, SimTime when) {
  const RegisterFile& registers = context_.registers;
  const std::uint32_t enabled = registers.Get(reg::kPreviewEnable) & 0xFFFF;
  if (enabled == 0 || context_.gone()) return;
  if (context_.faults.engine_stall[static_cast<int>(Engine::kPreview)].Fire()) return;
  const int cycle = FramesPerMaskCycle(context_.config.standard);
  const std::uint16_t wanted = ScheduledInputs(registers, kPreviewSchedule, static_cast<int>(frame % cycle)) & enabled;
  if (wanted == 0) return;
  // overflow_ persists, so every later due frame raises the overflow status again and writes
  // nothing until the acknowledge clears it.
  if (overflow_ || context_.faults.preview_overflow.Fire()) {
    // The engine has nowhere to put the frame until the driver acknowledges at 0xC02C.
    overflow_ = true;
    context_.interrupts.Raise(reg::kStatusOverflow);
    context_.counters.preview_overflows.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  const std::uint32_t dma = registers.Get(reg::kPreviewDmaEnable);
  for (int input = 0; input < 16; ++input) {
    if (((wanted >> input) & 1) == 0 || ((dma >> (input / 4)) & 1) == 0) continue;
    const PictureSize size = SizeOf(input);
    const bool first = next_is_first_[input];
    const std::uint32_t address =
        registers.Get((first ? reg::kPreviewBufferFirst : reg::kPreviewBufferSecond) + 8 * input);
    context_.sources.RenderSemiPlanar(input, context_.sources.FrameAt(input, when), size.width, size.height,
                                      picture_);
    // A failed DMA skips the toggle and the completion, so the same buffer is used next time.
    if (!context_.Dma(address, picture_.data(), picture_.size(), "preview")) continue;
    next_is_first_[input] = !first;
    context_.interrupts.CompletePreview(input, first);
    context_.counters.preview_frames[input].fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace sim::tw5864
