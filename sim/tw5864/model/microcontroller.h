#pragma once

// The board microcontroller on the GPIO two-wire bus (write address 0xA2). Register 0x10 written
// 0x5A arms its watchdog, 0x11 holds the duration in seconds, 0x12 written 0x5A kicks it. An
// armed watchdog that is not kicked within its duration expires: the microcontroller would reset
// the board; the model records the board-reset event and disarms. The times of the latest kicks
// are kept, so whether the driver kicks by itself (about once a second) or an application does
// (at the times it chooses) can be seen.

#include <array>
#include <deque>
#include <cstdint>
#include <vector>

#include "sim/tw5864/model/card_context.h"

namespace sim::tw5864 {

inline constexpr std::uint8_t kMicrocontrollerAddress = 0xA2;

class Microcontroller {
 public:
  static constexpr std::uint8_t kArmRegister = 0x10;
  static constexpr std::uint8_t kDurationRegister = 0x11;
  static constexpr std::uint8_t kKickRegister = 0x12;
  static constexpr std::uint8_t kMagic = 0x5A;

  explicit Microcontroller(CardContext& context) : context_(context) {}

  void Write(std::uint8_t reg, std::uint8_t value);
  std::uint8_t Read(std::uint8_t reg) const { return registers_[reg]; }

  bool armed() const { return armed_; }
  const std::vector<SimTime>& board_resets() const { return board_resets_; }
  std::vector<SimTime> kicks() const { return {kicks_.begin(), kicks_.end()}; }
  static constexpr std::size_t kKeptKicks = 256;

 private:
  void Restart();
  void Expire(SimTime when);

  CardContext& context_;
  std::array<std::uint8_t, 256> registers_{};
  bool armed_ = false;
  Clock::EventId expiry_ = 0;
  std::vector<SimTime> board_resets_;
  std::deque<SimTime> kicks_;
};

}  // namespace sim::tw5864
