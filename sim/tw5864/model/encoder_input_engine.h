#pragma once

// The encoder input engine keeps the last four captured frames of each input in a ring in DDR.
// Per input (2 bits each): 0x0010 (inputs 0-7) and 0x004C (8-15) hold the slot consumed last,
// 0x0038 / 0x003C the slot the engine writes next. A frame is ready when consumed + 1 differs
// from next-write. At every frame boundary the engine captures each input the schedule
// (0x9100-0x917C, 0x9200-0x920C, hold 0x9010) names and 0x9000 enables, while 0x0028 is
// non-zero. It never writes the slot consumed last (the H.264 engine may be reading it): with
// next-write equal to consumed the ring is full, and the frame is dropped and counted.
// Starting the engine (0x0028 from zero to non-zero) empties every ring: next-write becomes
// consumed + 1.

#include <array>
#include <cstdint>

#include "sim/tw5864/model/card_context.h"

namespace sim::tw5864 {

struct CapturedFrame {
  bool valid = false;
  std::uint32_t frame = 0;  // the source's frame number
};

class EncoderInputEngine {
 public:
  static constexpr int kRingSlots = 4;

  explicit EncoderInputEngine(CardContext& context) : context_(context) {}

  void OnFrame(std::int64_t frame, SimTime when);
  void OnRunningWritten(std::uint32_t old_value, std::uint32_t value);

  int Consumed(int input) const;
  void SetConsumed(int input, int slot);
  int NextWrite(int input) const;
  bool Ready(int input) const { return ((Consumed(input) + 1) & 3) != NextWrite(input); }
  const CapturedFrame& Slot(int input, int slot) const { return rings_[input & 15][slot & 3]; }

 private:
  static std::uint32_t ConsumedRegister(int input) {
    return input < 8 ? reg::kEncoderConsumed : reg::kEncoderConsumedHigh;
  }
  static std::uint32_t NextWriteRegister(int input) {
    return input < 8 ? reg::kEncoderNextWrite : reg::kEncoderNextWriteHigh;
  }
  void SetNextWrite(int input, int slot);

  CardContext& context_;
  std::array<std::array<CapturedFrame, kRingSlots>, 16> rings_{};
};

}  // namespace sim::tw5864
