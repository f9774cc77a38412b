#pragma once

// What distinguishes one board from another: the variant (four internal decoders, or eight
// inputs with external decoders on the serial bus), the identification EEPROM, the chip and PCI
// revisions, the DDR size, the signal sources on the inputs, and the model's timing knobs.

#include <array>
#include <cstdint>
#include <memory>

#include "sim/clock.h"
#include "sim/tw5864/sources/source_limits.h"

namespace sim::tw5864 {

enum class BoardVariant { kFourInput, kEightInput };

using EepromContents = std::array<std::uint8_t, 256>;

struct InputSource {
  LineStandard standard = LineStandard::k525;
  bool signal_present = true;
};

struct BoardConfig {
  BoardVariant variant = BoardVariant::kFourInput;
  // The four identification bytes: EEPROM bytes 0-3 and configuration space 0x2C-0x2F.
  std::uint8_t sub_vendor_low = 0x97;
  std::uint8_t sub_vendor_high = 0x17;
  std::uint16_t subsystem_id = 0x5864;
  std::uint8_t pci_revision = 0x01;
  std::uint32_t chip_revision = 0xC012;  // 0xB004; below 0xC012 the driver takes older values
  std::uint32_t ddr_megabytes = 512;     // 256 or 512
  // The standard the decoders lock to: the chip's field clock (periodic tick, frame timing of the
  // preview and encoder input engines) runs at its rate.
  LineStandard standard = LineStandard::k525;
  std::array<InputSource, kSourceInputCount> sources{};
  // Reads that still see a polled bit in its old state after the operation that changes it.
  int settle_reads = 2;
  // H.264 engine latency for a 704 x 480 picture (1320 macroblocks); scales with the count.
  SimTime encode_time_704x480 = 2 * kTicksPerMillisecond;
  // The identification EEPROM's contents: null gives the card a factory-fresh part of its own;
  // a shared store outlives the card, so a board plugged again keeps what was written.
  std::shared_ptr<EepromContents> eeprom;
  // Register accesses kept in the access record; beyond it they are counted, not kept.
  std::size_t record_limit = 1u << 20;

  // The bytes a new part of this variant holds.
  EepromContents FactoryEeprom() const;
  int InputCount() const { return variant == BoardVariant::kEightInput ? 8 : 4; }
  // Every eight-input board carries the external decoders (EEPROM byte 1 only changes how the
  // driver programs them).
  bool HasExternalDecoders() const { return variant == BoardVariant::kEightInput; }

  static BoardConfig FourInput(LineStandard standard = LineStandard::k525);
  // Eight inputs; EEPROM byte 1 is 2 for the product without the external decoder programming of
  // the other eight-input products.
  static BoardConfig EightInput(std::uint8_t sub_vendor_high, LineStandard standard = LineStandard::k525);
};

}  // namespace sim::tw5864
