#pragma once

// The indirect register port: 0xB800 takes a command (0x02000000 | address reads, 0x03000000 |
// address writes the byte in 0xB804) and shows busy in bit 31 until it has settled; 0xB804
// holds the data. Indirect registers are 8-bit and stored, except the live status the video
// decoders report: signal loss per input at 0x0E20, and the 24 motion-status bytes at
// 0x0E80-0x0EDC of the input selected by 0x0E08. The audio-gain pair 0x0180/0x0184 resets to
// 0x33 (unity for inputs 0-3).

#include <array>
#include <cstdint>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/register_offsets.h"
#include "sim/tw5864/model/settling.h"

namespace sim::tw5864 {

class IndirectPort {
 public:
  // A one-shot busy fault outlasts the driver's 3000 polls, then the port recovers.
  static constexpr int kStuckReads = 4000;

  explicit IndirectPort(CardContext& context) : context_(context) {
    space_[reg::kIndirectAudioGainLow] = reg::kAudioGainReset;
    space_[reg::kIndirectAudioGainHigh] = reg::kAudioGainReset;
  }

  std::uint32_t ReadControl(std::uint32_t stored);
  void WriteControl(std::uint32_t value);
  // The fault was switched off: a port stuck for good recovers.
  void ReleaseIfStuck();

  std::uint8_t Peek(std::uint16_t address) const { return space_[address]; }
  // The front-end gain nibble of an input (inputs past 3 have no gain register: unity).
  int AudioGain(int input) const;

 private:
  std::uint8_t ReadRegister(std::uint16_t address);

  CardContext& context_;
  std::array<std::uint8_t, 0x10000> space_{};
  SettlingBit busy_;
};

}  // namespace sim::tw5864
