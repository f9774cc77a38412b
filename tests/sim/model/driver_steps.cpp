/*
 * Runs the card's register protocols through the read and write functions passed to the
 * constructor, and every wait is a Poll bounded by kPollLimit reads. The indirect port waits for
 * bit 31 of 0xB800 to clear before each command, and reads wait again before taking the byte from
 * 0xB804. Serial commands go to 0x18014 with bit 24 as the done bit; Poll keeps the last value
 * read there so SerialRead can return its low byte. The GPIO two-wire bus is bit-banged through
 * 0x9800 by SetBusLines.
 */
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {

bool DriverSteps::Poll(std::uint32_t offset, std::uint32_t mask, std::uint32_t expected) {
  for (int i = 0; i < kPollLimit; ++i) {
    const std::uint32_t value = bus_.read(offset);
    // Only reads of the serial register are recorded, so last_serial_ is the value that ended the
    // poll, or the last one read before the limit ran out.
    if (offset == 0x18014) last_serial_ = value;
    if ((value & mask) == expected) return true;
  }
  return false;
}

bool DriverSteps::WriteIndirect(std::uint16_t address, std::uint8_t value) {
  if (!WaitIndirectIdle()) return false;
  bus_.write(0xB804, value);
  // The data byte is in 0xB804 before the command word is written; 0x03 in the top byte is used
  // for writes, while ReadIndirect uses 0x02.
  bus_.write(0xB800, 0x03000000u | address);
  return true;
}

std::optional<std::uint8_t> DriverSteps::ReadIndirect(std::uint16_t address) {
  if (!WaitIndirectIdle()) return std::nullopt;
  bus_.write(0xB800, 0x02000000u | address);
  // The second wait lets the read finish before 0xB804 is sampled.
  if (!WaitIndirectIdle()) return std::nullopt;
  return static_cast<std::uint8_t>(bus_.read(0xB804));
}

bool DriverSteps::SerialWrite(std::uint8_t device, std::uint8_t reg, std::uint8_t value) {
  bus_.write(0x18048, bus_.read(0x18048) | 1);
  bus_.write(0x800C, bus_.read(0x800C) | 1);
  // Layout: bit 24, device in bits 16-23, register in bits 8-15, value in bits 0-7; device 0x50,
  // register 0x01 and value 0x80 give 0x01500180.
  bus_.write(0x18014, 0x01000000u | (std::uint32_t{device} << 16) | (std::uint32_t{reg} << 8) | value);
  return Poll(0x18014, 0x01000000u, 0x01000000u);
}

std::optional<std::uint8_t> DriverSteps::SerialRead(std::uint8_t device, std::uint8_t reg) {
  bus_.write(0x18048, bus_.read(0x18048) | 1);
  bus_.write(0x800C, bus_.read(0x800C) | 1);
  bus_.write(0x18014, 0x01000000u | (std::uint32_t{device} << 16) | (std::uint32_t{reg} << 8));
  if (!Poll(0x18014, 0x01000000u, 0x01000000u)) return std::nullopt;
  return static_cast<std::uint8_t>(last_serial_);
}

void DriverSteps::SetBusLines(bool clock, bool data) {
  const std::uint32_t current = bus_.read(0x9800);
  // Bits 0 and 1 of the current value are dropped and rebuilt from the arguments: clock in bit 0,
  // data in bit 1. gpio_shadow_ (0x0F00) is ORed in each time.
  bus_.write(0x9800, (current & 0xFC) | gpio_shadow_ | (clock ? 1u : 0u) | (data ? 2u : 0u));
}

std::vector<bool> DriverSteps::GpioBusWrite(const std::vector<std::uint8_t>& bytes) {
  std::vector<bool> acknowledges;
  // Start: data high, clock high, data low while the clock is high, clock low.
  SetBusLines(false, true);
  SetBusLines(true, true);
  SetBusLines(true, false);
  SetBusLines(false, false);
  for (std::uint8_t byte : bytes) {
    // Sends the most significant bit first; the data level is set while the clock is low and held
    // through one clock pulse.
    for (int bit = 7; bit >= 0; --bit) {
      const bool level = (byte >> bit) & 1;
      SetBusLines(false, level);
      SetBusLines(true, level);
      SetBusLines(false, level);
    }
    // Acknowledge clock: release the data line, clock, read, clock low.
    SetBusLines(false, true);
    SetBusLines(true, true);
    // The acknowledge is sampled while the clock is high.
    acknowledges.push_back((bus_.read(0x9800) & 2) != 0);
    SetBusLines(false, true);
  }
  // Stop: data low, clock high, data high.
  SetBusLines(false, false);
  SetBusLines(true, false);
  SetBusLines(true, true);
  return acknowledges;
}

}  // namespace sim::tw5864::testing
