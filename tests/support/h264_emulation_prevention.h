// Emulation prevention as the H.264 standard states it, for tests to hold the driver's and the
// engine's output against: within a NAL unit, two zero bytes followed by a byte of 0 to 3 get a
// 03 between them. The leading bytes (start code, and the NAL header where asked) pass as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace testing_support {

inline std::vector<std::uint8_t> InsertEmulationPrevention(std::span<const std::uint8_t> nal,
                                                           std::size_t untouchedBytes) {
  std::vector<std::uint8_t> out(nal.begin(), nal.begin() + static_cast<std::ptrdiff_t>(untouchedBytes));
  int zeros = 0;
  for (std::size_t i = untouchedBytes; i < nal.size(); ++i) {
    if (zeros >= 2 && nal[i] <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(nal[i]);
    zeros = nal[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace testing_support
