#pragma once

// Devices on the chip's serial controller: the identification EEPROM (write address 0xA0) and,
// on the eight-input board, the external video decoders (0x50) with four inputs in register
// blocks 0x00, 0x10, 0x20, 0x30.

#include <array>
#include <cstdint>
#include <memory>

#include "sim/tw5864/model/board_config.h"

namespace sim::tw5864 {

inline constexpr std::uint8_t kEepromAddress = 0xA0;
inline constexpr std::uint8_t kExternalDecoderAddress = 0x50;
inline constexpr int kEepromSize = 256;
inline constexpr int kBoardMemoryOffset = 128;

// A byte written starts the part's internal write cycle; writes that arrive during it are lost
// (the part does not acknowledge them), reads are answered.
inline constexpr SimTime kEepromWriteCycle = 5 * kTicksPerMillisecond;

class Eeprom {
 public:
  // The contents live in BoardConfig::eeprom when the board brings one (a card plugged again with
  // the same config finds what was written before); otherwise in a store of the card's own, made
  // for its variant: bytes 0-3 repeat the identification bytes of configuration space
  // 0x2C-0x2F, bytes 4-15 carry the rest of the 16 identification bytes, the board memory at 128
  // starts cleared.
  explicit Eeprom(const BoardConfig& config);
  std::uint8_t Read(std::uint8_t offset) const { return (*bytes_)[offset]; }
  // False when the byte was lost to a write cycle in progress.
  bool Write(std::uint8_t offset, std::uint8_t value, SimTime now);
  int lost_writes() const { return lost_writes_; }

 private:
  std::shared_ptr<EepromContents> bytes_;
  SimTime busy_until_ = 0;
  int lost_writes_ = 0;
};

class ExternalDecoder {
 public:
  // Identification registers, constant.
  static constexpr std::uint8_t kIdRegister = 0xFE;
  static constexpr std::uint8_t kIdValue = 0x68;
  static constexpr std::uint8_t kRevisionValue = 0x01;

  ExternalDecoder() { Reset(); }
  // The reset line (GPIO bit 2, active low): while held the decoder does not answer and its
  // registers return to their reset values.
  void SetReset(bool asserted);
  bool Answers() const { return !in_reset_; }
  std::uint8_t Read(std::uint8_t reg) const { return registers_[reg]; }
  void Write(std::uint8_t reg, std::uint8_t value);
  int resets() const { return resets_; }

 private:
  void Reset();

  std::array<std::uint8_t, 256> registers_{};
  bool in_reset_ = false;
  int resets_ = 0;
};

}  // namespace sim::tw5864
