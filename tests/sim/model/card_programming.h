// Register programming of the engines as the driver's video start does it, for the tests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "sim/tw5864/model/register_offsets.h"

namespace sim::tw5864::testing {

using WriteFn = std::function<void(std::uint32_t, std::uint32_t)>;
using ReadFn = std::function<std::uint32_t(std::uint32_t)>;

// Loads a 16-slot schedule (inputs and 30-bit masks) at the given register bases.
inline void LoadSchedule(const ReadFn& read, const WriteFn& write, std::uint32_t hold, std::uint32_t slots,
                         std::uint32_t masks, const std::array<int, 16>& inputs,
                         const std::array<std::uint32_t, 16>& frame_masks) {
  for (std::uint32_t v = 0; v < 4; ++v) {
    write(hold, read(hold) & ~(1u << v));
    write(slots + 4 * v, 0);
    for (std::uint32_t t = 0; t < 4; ++t) {
      const std::uint32_t s = 4 * v + t;
      write(slots + 4 * v, read(slots + 4 * v) | (static_cast<std::uint32_t>(inputs[s]) << (4 * t)));
      write(masks + 8 * s, frame_masks[s] & 0xFFFF);
      write(masks + 8 * s + 4, frame_masks[s] >> 16);
    }
  }
}

// The four-input board's preview schedule: inputs 0-3 on every frame.
inline constexpr std::array<int, 16> kFourInputPreviewSlots{4, 5, 0, 6, 1, 7, 8, 9, 2, 10, 11, 12, 3, 13, 14, 15};
inline constexpr std::array<std::uint32_t, 16> kFourInputPreviewMasks{0, 0, 0x3FFFFFFF, 0, 0x3FFFFFFF, 0, 0, 0,
                                                                      0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0};
inline constexpr std::array<int, 16> kFourInputEncoderSlots{0, 4, 5, 6, 1, 7, 8, 9, 2, 10, 11, 12, 3, 13, 14, 15};
inline constexpr std::array<std::uint32_t, 16> kFourInputEncoderMasks{0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0,
                                                                      0x3FFFFFFF, 0, 0, 0, 0x3FFFFFFF, 0, 0, 0};

}  // namespace sim::tw5864::testing
