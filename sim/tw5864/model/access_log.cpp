/*
 * Keeps two records of driver traffic: a raw list of every register access with its time, and a
 * decoded step list that tests hold against expected lists built with the step constructors below.
 * Both lists stop growing at the same limit. Raw accesses past it are counted in dropped_, while
 * steps past it are discarded without a count. A read of the register the last step already read
 * extends that step instead of adding one, so a polling loop shows as a single step. Clear empties
 * both lists and the drop count.
 */
#include "sim/tw5864/model/access_log.h"

#include <cstdio>

#include "sim/tw5864/model/register_map.h"

namespace sim::tw5864 {

DecodedStep DirectWrite(std::uint32_t offset, std::uint32_t value) {
  return {StepKind::kWrite, offset, 0, value, 1};
}
DecodedStep IndirectWrite(std::uint32_t address, std::uint32_t value) {
  return {StepKind::kIndirectWrite, address, 0, value, 1};
}
DecodedStep SerialWrite(std::uint32_t device, std::uint32_t reg, std::uint32_t value) {
  return {StepKind::kSerialWrite, device, reg, value, 1};
}
DecodedStep MicrocontrollerWrite(std::uint32_t device, std::uint32_t reg, std::uint32_t value) {
  return {StepKind::kMicrocontrollerWrite, device, reg, value, 1};
}

// Formats into a fixed 128-byte buffer; snprintf truncates a long register name rather than
// writing past the buffer.
std::string Describe(const DecodedStep& step) {
  char text[128];
  switch (step.kind) {
    case StepKind::kWrite:
      std::snprintf(text, sizeof text, "write %s = 0x%X", RegisterName(step.address).c_str(), step.value);
      break;
    case StepKind::kRead:
      std::snprintf(text, sizeof text, "read %s -> 0x%X (x%u)", RegisterName(step.address).c_str(), step.value,
                    step.count);
      break;
    case StepKind::kIndirectWrite:
      std::snprintf(text, sizeof text, "indirect 0x%04X = 0x%02X", step.address, step.value);
      break;
    case StepKind::kIndirectRead:
      std::snprintf(text, sizeof text, "indirect 0x%04X -> 0x%02X", step.address, step.value);
      break;
    case StepKind::kSerialWrite:
      std::snprintf(text, sizeof text, "serial 0x%02X[0x%02X] = 0x%02X", step.address, step.reg, step.value);
      break;
    case StepKind::kSerialRead:
      std::snprintf(text, sizeof text, "serial 0x%02X[0x%02X] -> 0x%02X", step.address, step.reg, step.value);
      break;
    case StepKind::kMicrocontrollerWrite:
      std::snprintf(text, sizeof text, "gpio-bus 0x%02X[0x%02X] = 0x%02X", step.address, step.reg, step.value);
      break;
  }
  return text;
}

void AccessLog::Record(SimTime time, std::uint32_t offset, std::uint32_t value, Direction direction) {
  // Full raw record: the access is counted, not kept, so dropped() tells how much is missing from
  // accesses().
  if (accesses_.size() >= limit_) {
    ++dropped_;
    return;
  }
  accesses_.push_back({time, offset, value, direction});
}

void AccessLog::AddDirectWrite(std::uint32_t offset, std::uint32_t value) {
  if (steps_.size() >= limit_) return;
  steps_.push_back(DirectWrite(offset, value));
}

void AccessLog::AddDirectRead(std::uint32_t offset, std::uint32_t value) {
  // Collapses a poll before the limit check, so a poll on the last step still counts once the list
  // is full. Example: reads of one register returning 1, 1, 0 give one step with value 0 and count
  // 3. A read of another register, or any write in between, starts a new step.
  if (!steps_.empty() && steps_.back().kind == StepKind::kRead && steps_.back().address == offset) {
    steps_.back().value = value;
    ++steps_.back().count;
    return;
  }
  // Unlike Record, steps beyond the limit leave no count behind.
  if (steps_.size() >= limit_) return;
  steps_.push_back({StepKind::kRead, offset, 0, value, 1});
}

void AccessLog::AddStep(StepKind kind, std::uint32_t address, std::uint32_t reg, std::uint32_t value) {
  if (steps_.size() >= limit_) return;
  steps_.push_back({kind, address, reg, value, 1});
}

// Takes no limit argument, so the same limit applies to the cleared lists.
void AccessLog::Clear() {
  accesses_.clear();
  steps_.clear();
  dropped_ = 0;
}

}  // namespace sim::tw5864
