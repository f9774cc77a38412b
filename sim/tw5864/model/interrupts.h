#pragma once

// Interrupt status, enable and the per-input completion and buffer bits. The status register
// holds the engines' class bits (write 1 to clear); the preview (0x10) and audio (0x100) class
// bits are summaries of the completion register: they read as set while its low or high half
// has a bit set, so a second input still pending raises the interrupt again after the driver
// acknowledged only the first.

#include <cstdint>

#include "sim/tw5864/model/register_file.h"

namespace sim::tw5864 {

class Interrupts {
 public:
  explicit Interrupts(RegisterFile& registers) : registers_(registers) {}

  std::uint32_t Status() const {
    std::uint32_t completion = registers_.Get(reg::kCompletion);
    std::uint32_t status = registers_.Get(reg::kInterruptStatus);
    if ((completion & 0xFFFF) != 0) status |= reg::kStatusPreview;
    if ((completion >> 16) != 0) status |= reg::kStatusAudio;
    return status;
  }
  bool Pending() const { return (Status() & registers_.Get(reg::kInterruptEnable)) != 0; }

  void Raise(std::uint32_t status_bits) { registers_.SetBits(reg::kInterruptStatus, status_bits); }

  // Completion of preview input `input` (bits 0-15) or audio input `input` (bits 16-31):
  // `first` tells which buffer of the pair (or block A) was filled.
  void CompletePreview(int input, bool first) { Complete(input, first); }
  void CompleteAudio(int input, bool block_a) { Complete(16 + input, block_a); }

 private:
  void Complete(int bit, bool set) {
    registers_.SetBits(reg::kCompletion, 1u << bit);
    if (set) {
      registers_.SetBits(reg::kBufferBits, 1u << bit);
    } else {
      registers_.ClearBits(reg::kBufferBits, 1u << bit);
    }
  }

  RegisterFile& registers_;
};

}  // namespace sim::tw5864
