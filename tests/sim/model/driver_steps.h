// The register protocols as the driver runs them (bounded polls, silent time-outs), written
// here once so the tests program the card the way the driver will.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sim::tw5864::testing {

struct RegisterAccessFns {
  std::function<std::uint32_t(std::uint32_t)> read;
  std::function<void(std::uint32_t, std::uint32_t)> write;
};

inline constexpr int kPollLimit = 3000;

class DriverSteps {
 public:
  explicit DriverSteps(RegisterAccessFns bus) : bus_(std::move(bus)) {}

  // Indirect port; nothing on a time-out.
  bool WriteIndirect(std::uint16_t address, std::uint8_t value);
  std::optional<std::uint8_t> ReadIndirect(std::uint16_t address);

  // Serial controller, one byte per command; false / nothing when the done bit never came.
  bool SerialWrite(std::uint8_t device, std::uint8_t reg, std::uint8_t value);
  std::optional<std::uint8_t> SerialRead(std::uint8_t device, std::uint8_t reg);
  // The raw value of 0x18014 after the last poll.
  std::uint32_t last_serial_value() const { return last_serial_; }

  // The GPIO two-wire bus: start, bytes with their acknowledge clock, stop. Returns the
  // acknowledge level read after each byte (false = acknowledged).
  std::vector<bool> GpioBusWrite(const std::vector<std::uint8_t>& bytes);
  void MicrocontrollerWrite(std::uint8_t reg, std::uint8_t value) { GpioBusWrite({0xA2, reg, value}); }

  // Polls until (read & mask) == expected; false after kPollLimit reads.
  bool Poll(std::uint32_t offset, std::uint32_t mask, std::uint32_t expected);

 private:
  bool WaitIndirectIdle() { return Poll(0xB800, 0x80000000u, 0); }
  void SetBusLines(bool clock, bool data);

  RegisterAccessFns bus_;
  std::uint32_t last_serial_ = 0;
  std::uint32_t gpio_shadow_ = 0x0F00;  // directions: bits 0-3 driven
};

}  // namespace sim::tw5864::testing
