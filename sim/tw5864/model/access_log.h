#pragma once

// The record of the driver's register accesses, and a decoded view of it that a test can hold
// against a step list: direct writes, reads (a run of reads of one register collapses into one
// poll step), and the transactions the ports carried out: indirect register writes and reads,
// serial-bus transfers and microcontroller register writes on the GPIO bus.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/clock.h"

namespace sim::tw5864 {

enum class Direction : std::uint8_t { kRead, kWrite };

struct RegisterAccess {
  SimTime time;
  std::uint32_t offset;
  std::uint32_t value;
  Direction direction;
};

enum class StepKind : std::uint8_t {
  kWrite,                   // direct register write: offset, value
  kRead,                    // direct read, or a poll: offset, last value, count
  kIndirectWrite,           // address, value
  kIndirectRead,            // address, value returned
  kSerialWrite,             // address = device (write address), reg, value
  kSerialRead,              // address = device (read address), reg, value returned
  kMicrocontrollerWrite,    // address = bus address, reg, value
};

struct DecodedStep {
  StepKind kind;
  std::uint32_t address;  // register offset, indirect address or device address
  std::uint32_t reg;      // serial / microcontroller register
  std::uint32_t value;
  std::uint32_t count;    // reads collapsed into this step (1 for everything else)

  friend bool operator==(const DecodedStep&, const DecodedStep&) = default;
};

// Step constructors for expected lists.
DecodedStep DirectWrite(std::uint32_t offset, std::uint32_t value);
DecodedStep IndirectWrite(std::uint32_t address, std::uint32_t value);
DecodedStep SerialWrite(std::uint32_t device, std::uint32_t reg, std::uint32_t value);
DecodedStep MicrocontrollerWrite(std::uint32_t device, std::uint32_t reg, std::uint32_t value);

std::string Describe(const DecodedStep& step);

class AccessLog {
 public:
  explicit AccessLog(std::size_t limit) : limit_(limit) {}

  void Record(SimTime time, std::uint32_t offset, std::uint32_t value, Direction direction);
  // Steps from the register dispatch (direct accesses) and from the ports (transactions).
  void AddDirectWrite(std::uint32_t offset, std::uint32_t value);
  void AddDirectRead(std::uint32_t offset, std::uint32_t value);
  void AddStep(StepKind kind, std::uint32_t address, std::uint32_t reg, std::uint32_t value);

  const std::vector<RegisterAccess>& accesses() const { return accesses_; }
  const std::vector<DecodedStep>& steps() const { return steps_; }
  std::uint64_t dropped() const { return dropped_; }
  void Clear();

 private:
  std::size_t limit_;
  std::vector<RegisterAccess> accesses_;
  std::vector<DecodedStep> steps_;
  std::uint64_t dropped_ = 0;
};

}  // namespace sim::tw5864
