#pragma once

// The 16-slot schedule shared by the preview and encoder input engines. Slot s = 4v + t names
// an input in bits 4t-4t+3 of the slot register v and carries a 30-bit frame mask (low 16 bits
// at masks + 8s, high bits at masks + 8s + 4): bit f takes frame f of each cycle of 30 (525-line)
// or 25 (625-line) frames. A set bit v of the hold register suspends the four slots of v (the
// driver clears it before loading them).

#include <cstdint>

#include "sim/tw5864/model/register_file.h"

namespace sim::tw5864 {

struct ScheduleRegisters {
  std::uint32_t slot_inputs;
  std::uint32_t masks;
  std::uint32_t hold;
};

inline std::uint16_t ScheduledInputs(const RegisterFile& registers, const ScheduleRegisters& schedule,
                                     int frame_in_cycle) {
  std::uint16_t inputs = 0;
  const std::uint32_t hold = registers.Get(schedule.hold);
  for (int slot = 0; slot < 16; ++slot) {
    const int group = slot / 4;
    if ((hold >> group) & 1) continue;
    const std::uint32_t low = registers.Get(schedule.masks + 8 * slot) & 0xFFFF;
    const std::uint32_t high = registers.Get(schedule.masks + 8 * slot + 4) & 0x3FFF;
    const std::uint32_t mask = low | (high << 16);
    if (((mask >> frame_in_cycle) & 1) == 0) continue;
    const int input = static_cast<int>(registers.Field(schedule.slot_inputs + 4 * group, 4 * (slot % 4), 4));
    inputs = static_cast<std::uint16_t>(inputs | (1u << input));
  }
  return inputs;
}

}  // namespace sim::tw5864
