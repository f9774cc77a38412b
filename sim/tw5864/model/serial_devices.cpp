/*
 * Builds the default EEPROM image, applies the EEPROM's write-cycle timing, and implements the
 * external decoder's register file with its edge-triggered reset.
 */
#include "sim/tw5864/model/serial_devices.h"

namespace sim::tw5864 {

EepromContents BoardConfig::FactoryEeprom() const {
  EepromContents bytes;
  bytes.fill(0xFF);  // erased
  bytes[0] = sub_vendor_low;
  bytes[1] = sub_vendor_high;
  bytes[2] = static_cast<std::uint8_t>(subsystem_id);
  bytes[3] = static_cast<std::uint8_t>(subsystem_id >> 8);
  // Bytes 4-15: the rest of the identification block, unused by the driver: board serial-like
  // bytes derived from the identity so two variants differ.
  for (int i = 4; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i + sub_vendor_low);
  // Only bytes 128-143 are zeroed; every other byte above 15 stays erased at 0xFF.
  for (int i = kBoardMemoryOffset; i < kBoardMemoryOffset + 16; ++i) bytes[i] = 0;
  return bytes;
}

Eeprom::Eeprom(const BoardConfig& config)
    : bytes_(config.eeprom != nullptr ? config.eeprom : std::make_shared<EepromContents>(config.FactoryEeprom())) {}

bool Eeprom::Write(std::uint8_t offset, std::uint8_t value, SimTime now) {
  // A write is checked only against busy_until_, and reads never are; each accepted write pushes
  // the busy time forward by kEepromWriteCycle.
  if (now < busy_until_) {
    ++lost_writes_;
    return false;
  }
  (*bytes_)[offset] = value;
  busy_until_ = now + kEepromWriteCycle;
  return true;
}

void ExternalDecoder::SetReset(bool asserted) {
  // Only the asserting edge resets and counts; holding the line asserted repeats neither.
  if (asserted && !in_reset_) {
    Reset();
    ++resets_;
  }
  in_reset_ = asserted;
}

void ExternalDecoder::Write(std::uint8_t reg, std::uint8_t value) {
  // Writes to 0xFE and 0xFF are dropped, so the identification values set by Reset always read
  // back.
  if (reg == kIdRegister || reg == kIdRegister + 1) return;  // read-only identification
  registers_[reg] = value;
}

void ExternalDecoder::Reset() {
  registers_.fill(0);
  registers_[kIdRegister] = kIdValue;
  registers_[kIdRegister + 1] = kRevisionValue;
}

}  // namespace sim::tw5864
