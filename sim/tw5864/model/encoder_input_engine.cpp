/*
 * Models the per-input four-slot capture rings. The ring pointers live in card registers as 2-bit
 * fields, so the driver reads and updates them directly, while the captured source frame numbers
 * are kept here. OnFrame fills the scheduled and enabled inputs at each frame boundary, and
 * OnRunningWritten empties every ring when the engine starts.
 */
#include "sim/tw5864/model/encoder_input_engine.h"

#include "sim/tw5864/model/schedule.h"
#include "sim/tw5864/model/video_timing.h"

namespace sim::tw5864 {

namespace {
constexpr ScheduleRegisters kInputSchedule{reg::kInputEngineSlotInputs, reg::kInputEngineMaskFirst,
                                           reg::kInputEngineHold};
}  // namespace

int EncoderInputEngine::Consumed(int input) const {
  // Input n uses bits 2*(n%8) of its register; input 10, for example, uses bits 4-5 of the high
  // register.
  return static_cast<int>(context_.registers.Field(ConsumedRegister(input), 2 * (input % 8), 2));
}

void EncoderInputEngine::SetConsumed(int input, int slot) {
  context_.registers.SetField(ConsumedRegister(input), 2 * (input % 8), 2, static_cast<std::uint32_t>(slot));
}

int EncoderInputEngine::NextWrite(int input) const {
  return static_cast<int>(context_.registers.Field(NextWriteRegister(input), 2 * (input % 8), 2));
}

void EncoderInputEngine::SetNextWrite(int input, int slot) {
  context_.registers.SetField(NextWriteRegister(input), 2 * (input % 8), 2, static_cast<std::uint32_t>(slot));
}

void EncoderInputEngine::OnRunningWritten(std::uint32_t old_value, std::uint32_t value) {
  // Only a change from zero to non-zero acts.
  if (old_value != 0 || value == 0) return;
  for (int input = 0; input < 16; ++input) {
    // With next-write one past consumed, Ready is false: consumed 3 gives next-write 0.
    SetNextWrite(input, (Consumed(input) + 1) & 3);
    for (CapturedFrame& slot : rings_[input]) slot = {};
  }
}

void EncoderInputEngine::OnFrame(std::int64_t frame, SimTime when) {
  const RegisterFile& registers = context_.registers;
  if (registers.Get(reg::kEncoderRunning) == 0 || context_.gone()) return;
  const std::uint32_t enabled = registers.Get(reg::kInputEngineEnable) & 0xFFFF;
  if (enabled == 0) return;
  if (context_.faults.engine_stall[static_cast<int>(Engine::kEncoderInput)].Fire()) return;
  const int cycle = FramesPerMaskCycle(context_.config.standard);
  // The frame number modulo the mask cycle picks the schedule position, and inputs that are not
  // enabled are masked out.
  const std::uint16_t wanted = ScheduledInputs(registers, kInputSchedule, static_cast<int>(frame % cycle)) & enabled;
  for (int input = 0; input < 16; ++input) {
    if (((wanted >> input) & 1) == 0) continue;
    const int next = NextWrite(input);
    // With consumed 1, the ring is full once slots 2, 3 and 0 have been written and next-write has
    // come back round to 1.
    if (next == Consumed(input)) {
      context_.counters.input_frames_dropped[input].fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    rings_[input][next] = {true, context_.sources.FrameAt(input, when)};
    SetNextWrite(input, (next + 1) & 3);
    context_.counters.input_frames[input].fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace sim::tw5864
