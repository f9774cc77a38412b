// The register conversations that chip initialisation and the hardware stop must hold with the
// card, written from their step lists: direct writes, indirect writes, serial-controller
// transfers and board microcontroller writes, in order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tests/driver/hw/step_script.h"

namespace hw_testing {

struct MotionSettings {
  std::uint32_t temporal;
  std::uint32_t spatial;
  std::uint32_t level;
  std::uint32_t speed;
};

// Everything the step list depends on: the card, the device's settings and what the registers
// that initialisation saves or read-modify-writes held before.
struct InitInputs {
  std::uint32_t chip_revision;
  std::uint32_t common_buffer;  // low 32 bits of the common buffer's physical address

  std::uint32_t encoder_block_control_before;   // 0x0004
  std::uint32_t interrupt_routing_before;       // 0x880C
  std::uint32_t probe_save_before;              // 0x0008
  std::uint32_t serial_enable_a_before;         // 0x18048
  std::uint32_t serial_enable_b_before;         // 0x800C

  std::uint32_t customer_variant_switch_a;
  std::uint32_t gpio_direction;
  std::uint32_t gpio_data;
  std::uint8_t gpio_input_levels;  // what user pins configured as inputs read, bit per pin
  std::uint32_t watchdog_duration;
  std::uint32_t video_standard;
  std::array<MotionSettings, 4> motion;

  std::array<std::uint8_t, 16> eeprom;
  std::uint8_t decoder_id_high;  // external decoder registers 0xFE and 0xFF as read
  std::uint8_t decoder_id_low;

  std::span<const std::uint16_t> encoder_table1;  // 1024 entries
  std::span<const std::uint16_t> encoder_table2;  // 2048 entries
};

ExpectedSteps ExpectedInitialisation(const InitInputs& inputs);
ExpectedSteps ExpectedHardwareStop();

}  // namespace hw_testing
