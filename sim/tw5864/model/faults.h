#pragma once

// Named fault knobs of the card. A fault is off, fires once (the next time its place is
// reached) or stays on. Guarded by the card's lock like the rest of the state.

#include <cstdint>

namespace sim::tw5864 {

enum class FaultMode { kOff, kOnce, kPersistent };

class FaultSwitch {
 public:
  void Set(FaultMode mode) { mode_ = mode; }
  FaultMode mode() const { return mode_; }
  bool Armed() const { return mode_ != FaultMode::kOff; }
  // The place of the fault is reached: true when it strikes (a one-shot fault disarms itself).
  bool Fire() {
    if (mode_ == FaultMode::kOff) return false;
    if (mode_ == FaultMode::kOnce) mode_ = FaultMode::kOff;
    ++fired_;
    return true;
  }
  std::uint64_t fired() const { return fired_; }

 private:
  FaultMode mode_ = FaultMode::kOff;
  std::uint64_t fired_ = 0;
};

enum class Engine { kPreview, kEncoderInput, kH264, kAudio, kMemoryWrite };
inline constexpr int kEngineCount = 5;

struct Faults {
  FaultSwitch indirect_port_busy;   // the next command (or every one) leaves the port busy
  FaultSwitch serial_silent;        // the device at serial_silent_address does not answer
  std::uint8_t serial_silent_address = 0xA0;  // 7-bit address times two (write address)
  FaultSwitch engine_stall[kEngineCount];     // the engine stops without completing
  FaultSwitch spurious_status;      // status bits nobody raised, at the next tick (or every one)
  std::uint32_t spurious_bits = 0x01;
  FaultSwitch preview_overflow;     // the next preview frame (or every one) overflows
  bool reads_all_ones = false;      // the card has gone: reads 0xFFFFFFFF, no DMA, line low
  int audio_clock_ppm = 0;          // the audio clock runs fast (> 0) or slow (< 0)
};

}  // namespace sim::tw5864
