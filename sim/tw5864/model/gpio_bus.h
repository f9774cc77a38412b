#pragma once

// The GPIO register 0x9800: bit 0 clock and bit 1 data of the two-wire bus to the board
// microcontroller, bit 2 the external decoders' reset line (low = reset), bits 4-7 the user
// GPIO data, bits 8-11 the direction of bits 0-3, bits 12-15 the user GPIO direction. A line
// whose direction bit is clear is released and pulled high; the microcontroller pulls the data
// line low to acknowledge. The bus is decoded bit by bit from the levels the driver writes:
// start, address byte, acknowledge, register and value bytes, stop.

#include <cstdint>
#include <vector>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/microcontroller.h"
#include "sim/tw5864/model/serial_devices.h"

namespace sim::tw5864 {

class GpioBus {
 public:
  GpioBus(CardContext& context, Microcontroller& microcontroller, ExternalDecoder* decoder);

  std::uint32_t Read(std::uint32_t stored) const;
  void Write(std::uint32_t old_value, std::uint32_t value);

  // User GPIO pins 0-3 configured as inputs read these levels (pulled up: 1 when undriven).
  void SetInputLevel(int pin, bool level);
  // Levels of the user pins driven as outputs, bit per pin.
  std::uint8_t OutputLevels() const;

 private:
  bool Line(std::uint32_t value, int bit) const;
  bool DataLine(std::uint32_t value) const { return Line(value, 1) && !device_pulls_data_; }
  void OnBus(bool old_clock, bool old_data, bool clock, bool data);
  void OnByte(std::uint8_t byte);

  CardContext& context_;
  Microcontroller& microcontroller_;
  ExternalDecoder* decoder_;
  std::uint8_t input_levels_ = 0xF;

  // Two-wire receiver state.
  enum class Phase { kIdle, kBits, kAcknowledge, kIgnore };
  Phase phase_ = Phase::kIdle;
  int bit_count_ = 0;
  std::uint8_t shift_ = 0;
  bool device_pulls_data_ = false;
  bool acknowledge_pending_ = false;
  std::vector<std::uint8_t> bytes_;  // of the current transaction
};

}  // namespace sim::tw5864
