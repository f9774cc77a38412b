#pragma once

// The audio engine. While 0x400C enables inputs and neither 0x4004 nor 0x4008 is zero, every
// 249 samples of the 8 kHz audio clock each enabled input k (0-7) writes one 512-byte block by
// DMA, alternately to block A (0x180A0 + 8k) and block B (0x180A4 + 8k): 249 new 16-bit samples
// of its tone at bytes 0-497, bytes 498-511 repeating the last sample. Then it sets the input's
// completion bit (0x18008 bit 16 + k) and block bit (0x18010 bit 16 + k, set for block A), which
// raises status 0x100. Setting bit 17 of 0x404C restarts the block sequence with block A. The
// audio clock can run off by a number of parts per million. Inputs 0-3 pass their samples
// through the front-end gain of the indirect registers 0x0180/0x0184 (g / 3, saturating).

#include <array>
#include <cstdint>
#include <vector>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/indirect_port.h"

namespace sim::tw5864 {

class AudioEngine {
 public:
  static constexpr int kInputs = 8;

  AudioEngine(CardContext& context, const IndirectPort& gains) : context_(context), gains_(gains) {}

  void OnSetupWritten();
  void OnSequenceWritten(std::uint32_t old_value, std::uint32_t value);
  void SetClockOffset(int ppm);

 private:
  bool ShouldRun() const;
  void Start(SimTime anchor);
  void ScheduleNext();
  void OnBlock(SimTime when, std::uint64_t sequence);

  CardContext& context_;
  const IndirectPort& gains_;
  bool running_ = false;
  SimTime anchor_ = 0;
  std::int64_t blocks_since_anchor_ = 0;
  bool next_is_a_ = true;
  Clock::EventId event_ = 0;
  // Counts starts and stops. A block event that the clock already took when a register write
  // stopped or restarted the engine (it then waits for the card's lock) cannot be cancelled: it
  // finds its sequence out of date and does nothing, rather than write a block into memory the
  // driver may have freed and keep a second stream of blocks going.
  std::uint64_t sequence_ = 0;
  std::array<std::uint64_t, kInputs> samples_taken_{};
  std::vector<std::uint8_t> block_;
};

}  // namespace sim::tw5864
