/*
 * Builds the expected step list that tests compare with a recording. Write appends a decoded
 * direct write and also remembers the value for that offset. SetBits and ClearBits therefore work
 * from the last value written, or from the starting map, or from 0 for an offset never seen.
 * Indirect, serial and microcontroller steps are appended without touching that map. Section
 * records the index the next step will get, and Finish moves the list out.
 */
#include "tests/driver/hw/step_script.h"

namespace hw_testing {

namespace {

using sim::tw5864::DecodedStep;
using sim::tw5864::StepKind;

constexpr std::uint8_t kMicrocontrollerBusAddress = 0xA2;

}  // namespace

// Sections are stored in the order they were added, so the last one starting at or before index
// wins. With "reset" at 0 and "clocks" at 5, index 7 gives "clocks". An empty list gives "".
std::string ExpectedSteps::SectionOf(std::size_t index) const {
  std::string name;
  for (const auto& [first, section] : sections) {
    if (first > index) break;
    name = section;
  }
  return name;
}

StepScript::StepScript(std::map<std::uint32_t, std::uint32_t> registers) : registers_(std::move(registers)) {}

void StepScript::Section(std::string name) { expected_.sections.emplace_back(expected_.steps.size(), std::move(name)); }

void StepScript::Write(std::uint32_t offset, std::uint32_t value) {
  registers_[offset] = value;
  expected_.steps.push_back(sim::tw5864::DirectWrite(offset, value));
}

void StepScript::Writes(Pairs writes) {
  for (const auto& [offset, value] : writes) Write(offset, value);
}

// If first is 0x100 and count is 3, the writes go to 0x100, 0x104 and 0x108. A count of zero or
// less writes nothing.
void StepScript::WriteRun(std::uint32_t first, int count, std::uint32_t value) {
  for (int i = 0; i < count; ++i) Write(first + 4u * static_cast<std::uint32_t>(i), value);
}

void StepScript::SetBits(std::uint32_t offset, std::uint32_t bits) { Write(offset, Value(offset) | bits); }

void StepScript::ClearBits(std::uint32_t offset, std::uint32_t bits) { Write(offset, Value(offset) & ~bits); }

std::uint32_t StepScript::Value(std::uint32_t offset) const {
  auto it = registers_.find(offset);
  return it == registers_.end() ? 0 : it->second;
}

void StepScript::Indirect(std::uint32_t address, std::uint32_t value) {
  // Only the byte reaches the chip, so a value of 0x1234 is expected as 0x34.
  expected_.steps.push_back(sim::tw5864::IndirectWrite(address, value & 0xFF));
}

void StepScript::Indirects(Pairs writes) {
  for (const auto& [address, value] : writes) Indirect(address, value);
}

void StepScript::IndirectRun(std::uint32_t first, int count, std::uint32_t value) {
  for (int i = 0; i < count; ++i) Indirect(first + 4u * static_cast<std::uint32_t>(i), value);
}

void StepScript::EnableSerialController() {
  // Once set the bits stay set: a later transfer's read-modify-write rewrites the same value,
  // which the comparison leaves out (see Conversation), so only the first one is expected.
  if (serial_controller_enabled_) return;
  // These go through SetBits, so the enable registers' values are also kept in registers_ and
  // count for later read-modify-writes of them.
  SetBits(kSerialEnableA, 1);
  SetBits(kSerialEnableB, 1);
  serial_controller_enabled_ = true;
}

void StepScript::SerialWrite(std::uint8_t device, std::uint8_t first_reg, std::span<const std::uint8_t> bytes) {
  EnableSerialController();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The register number wraps within a byte: starting at 0xFE with three bytes gives 0xFE, 0xFF,
    // 0x00.
    expected_.steps.push_back(sim::tw5864::SerialWrite(device, (first_reg + i) & 0xFF, bytes[i]));
  }
}

void StepScript::SerialRead(std::uint8_t device, std::uint8_t first_reg, std::span<const std::uint8_t> values) {
  EnableSerialController();
  for (std::size_t i = 0; i < values.size(); ++i) {
    expected_.steps.push_back(DecodedStep{StepKind::kSerialRead, device,
                                          static_cast<std::uint32_t>((first_reg + i) & 0xFF), values[i], 1});
  }
}

void StepScript::SerialWrites(std::uint8_t device,
                              std::initializer_list<std::pair<std::uint8_t, std::uint8_t>> writes) {
  // Each pair becomes its own one-byte transfer, but the enable writes are added only before the
  // script's first transfer.
  for (const auto& [reg, value] : writes) SerialWrite(device, reg, std::span<const std::uint8_t>(&value, 1));
}

void StepScript::Microcontroller(std::uint8_t reg, std::uint8_t value) {
  expected_.steps.push_back(sim::tw5864::MicrocontrollerWrite(kMicrocontrollerBusAddress, reg, value));
}

// Callable only on an rvalue, such as std::move(script).Finish(); the script's list is moved out
// afterwards.
ExpectedSteps StepScript::Finish() && { return std::move(expected_); }

}  // namespace hw_testing
