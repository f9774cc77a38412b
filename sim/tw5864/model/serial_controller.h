#pragma once

// The chip's serial-bus controller at 0x18014: a write of 0x01000000 | (device << 16) |
// (register << 8) | data transfers one byte (an odd device address reads); bit 24 reads as done
// once the transfer has settled, and a read leaves the byte in bits 0-7. The controller runs
// only while bit 0 of 0x18048 and bit 0 of 0x800C are set. A device that does not answer never
// sets the done bit, and its data byte reads 0xFF.

#include <cstdint>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/serial_devices.h"
#include "sim/tw5864/model/settling.h"

namespace sim::tw5864 {

class SerialController {
 public:
  SerialController(CardContext& context, Eeprom& eeprom, ExternalDecoder* decoder)
      : context_(context), eeprom_(eeprom), decoder_(decoder) {}

  std::uint32_t ReadCommand(std::uint32_t stored);
  void WriteCommand(std::uint32_t value);

 private:
  // Carries out the transfer; false when no device answers.
  bool Transfer(std::uint8_t device, std::uint8_t reg, std::uint8_t& data);

  CardContext& context_;
  Eeprom& eeprom_;
  ExternalDecoder* decoder_;  // null on the four-input board
  SettlingBit done_;
};

}  // namespace sim::tw5864
