/*
 * Stores the microcontroller's 256 byte registers and runs its watchdog: arm, kick and duration
 * writes reschedule a single expiry event, and an expiry that finds the watchdog armed disarms it
 * and records a board reset.
 */
#include "sim/tw5864/model/microcontroller.h"

namespace sim::tw5864 {

void Microcontroller::Write(std::uint8_t reg, std::uint8_t value) {
  registers_[reg] = value;
  context_.log.AddStep(StepKind::kMicrocontrollerWrite, kMicrocontrollerAddress, reg, value);
  context_.counters.microcontroller_writes.fetch_add(1, std::memory_order_relaxed);
  // A second arm write while armed does not push the deadline out. Kicks are counted and timed
  // even when disarmed, but only restart an armed watchdog.
  if (reg == kArmRegister && value == kMagic && !armed_) {
    armed_ = true;
    Restart();
  } else if (reg == kKickRegister && value == kMagic) {
    context_.counters.watchdog_kicks.fetch_add(1, std::memory_order_relaxed);
    kicks_.push_back(context_.Now());
    if (kicks_.size() > kKeptKicks) kicks_.pop_front();
    if (armed_) Restart();
  } else if (reg == kDurationRegister && armed_) {
    Restart();
  }
}

void Microcontroller::Restart() {
  context_.events.Cancel(expiry_);
  const SimTime deadline = context_.Now() + registers_[kDurationRegister] * kTicksPerSecond;
  expiry_ = context_.events.Schedule(deadline, [this](SimTime when) { Expire(when); });
}

void Microcontroller::Expire(SimTime when) {
  expiry_ = 0;
  if (!armed_) return;
  armed_ = false;
  registers_[kArmRegister] = 0;
  board_resets_.push_back(when);
  context_.counters.board_resets.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace sim::tw5864
