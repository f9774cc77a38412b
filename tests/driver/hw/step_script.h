// A builder for an expected register conversation in the card model's decoded form. It keeps
// the value it last wrote to each direct register, so that a read-modify-write in a step list
// ("clear bit 3 of 0x0014") turns into the value the chip must see, and it names the sections
// of the list so that a mismatch can say which step of the algorithm it is in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/tw5864/model/access_log.h"

namespace hw_testing {

// The two enable registers every serial-controller transfer sets bit 0 of first.
inline constexpr std::uint32_t kSerialEnableA = 0x18048;
inline constexpr std::uint32_t kSerialEnableB = 0x800C;

struct ExpectedSteps {
  std::vector<sim::tw5864::DecodedStep> steps;
  // (index of the first step, name), in order.
  std::vector<std::pair<std::size_t, std::string>> sections;

  // The name of the section that holds step `index` ("" before the first section).
  std::string SectionOf(std::size_t index) const;
};

class StepScript {
 public:
  // `registers`: the values direct registers hold before the script, for read-modify-writes.
  explicit StepScript(std::map<std::uint32_t, std::uint32_t> registers = {});

  void Section(std::string name);

  using Pairs = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;

  void Write(std::uint32_t offset, std::uint32_t value);
  // (offset, value) in order.
  void Writes(Pairs writes);
  // `count` registers from `first`, four bytes apart.
  void WriteRun(std::uint32_t first, int count, std::uint32_t value);
  void SetBits(std::uint32_t offset, std::uint32_t bits);
  void ClearBits(std::uint32_t offset, std::uint32_t bits);
  std::uint32_t Value(std::uint32_t offset) const;

  // Indirect registers hold a byte: only the low byte of `value` reaches the chip.
  void Indirect(std::uint32_t address, std::uint32_t value);
  // (address, value) in order.
  void Indirects(Pairs writes);
  // `count` indirect registers from `first`, four apart.
  void IndirectRun(std::uint32_t first, int count, std::uint32_t value);

  // One transfer on the chip's serial controller: the controller's two enable bits are set,
  // then one byte per register from `first_reg` on.
  void SerialWrite(std::uint8_t device, std::uint8_t first_reg, std::span<const std::uint8_t> bytes);
  void SerialRead(std::uint8_t device, std::uint8_t first_reg, std::span<const std::uint8_t> values);
  // Single-byte transfers, one per (register, value) pair.
  void SerialWrites(std::uint8_t device, std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> writes);

  // A register write to the board microcontroller on the GPIO bus.
  void Microcontroller(std::uint8_t reg, std::uint8_t value);

  ExpectedSteps Finish() &&;

 private:
  void EnableSerialController();

  std::map<std::uint32_t, std::uint32_t> registers_;
  bool serial_controller_enabled_ = false;
  ExpectedSteps expected_;
};

}  // namespace hw_testing
