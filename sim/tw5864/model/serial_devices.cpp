#include "sim/tw5864/model/serial_devices.h"

namespace sim::tw5864 {

Eeprom::Eeprom(const BoardConfig& config) {
  bytes_.fill(0xFF);  // erased
  bytes_[0] = config.sub_vendor_low;
  bytes_[1] = config.sub_vendor_high;
  bytes_[2] = static_cast<std::uint8_t>(config.subsystem_id);
  bytes_[3] = static_cast<std::uint8_t>(config.subsystem_id >> 8);
  // Bytes 4-15: the rest of the identification block, unused by the driver: board serial-like
  // bytes derived from the identity so two variants differ.
  for (int i = 4; i < 16; ++i) bytes_[i] = static_cast<std::uint8_t>(0x40 + i + config.sub_vendor_low);
  for (int i = kBoardMemoryOffset; i < kBoardMemoryOffset + 16; ++i) bytes_[i] = 0;
}

void ExternalDecoder::SetReset(bool asserted) {
  if (asserted && !in_reset_) {
    Reset();
    ++resets_;
  }
  in_reset_ = asserted;
}

void ExternalDecoder::Write(std::uint8_t reg, std::uint8_t value) {
  if (reg == kIdRegister || reg == kIdRegister + 1) return;  // read-only identification
  registers_[reg] = value;
}

void ExternalDecoder::Reset() {
  registers_.fill(0);
  registers_[kIdRegister] = kIdValue;
  registers_[kIdRegister + 1] = kRevisionValue;
}

}  // namespace sim::tw5864
