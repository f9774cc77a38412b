/*
 * Builds, from an InitInputs snapshot, the ordered register conversation expected from chip
 * initialisation and from the hardware stop, as StepScript sections named after the steps.
 * ExpectedInitialisation seeds the script with five registers' values from before the run, so that
 * read-modify-write steps start from them, then calls the step helpers in a fixed order.
 * DdrSetting's result is held and passed to DdrAndDisplaySetUp, so it must run before that. The
 * last part follows the EEPROM bytes: one of two external-decoder paths for eight-input boards,
 * motion detection for the rest. ExpectedHardwareStop takes no inputs and starts from an unseeded
 * script.
 */
#include "tests/driver/hw/chip_step_lists.h"

#include <string>
#include <utility>

namespace hw_testing {

namespace {

// Compared with >=, so 0xC012 and every later revision take the newer values, while 0xC011 takes
// the older ones.
constexpr std::uint32_t kFirstNewRevision = 0xC012;
constexpr std::uint8_t kEightInputBoard = 0xB8;
constexpr std::uint8_t kEepromRead = 0xA1;
constexpr std::uint8_t kDecoderWrite = 0x50;
constexpr std::uint8_t kDecoderRead = 0x51;
// Both sets are tested with AND, and 525 is checked first, so a setting such as 0x11 (0x11 & 0xA07
// = 0x1) gets the 525-line decoder blocks even though 0x10 also lies in the 625 set.
constexpr std::uint32_t k525LineStandards = 0xA07;
constexpr std::uint32_t k625LineStandards = 0x1FF5F0;
// Clears bits 27 and 31 before a motion setting reaches the chip: 0x08000003 becomes 0x3 and
// 0x80000020 becomes 0x20.
constexpr std::uint32_t kSettingMask = 0x77FFFFFF;

// H.264 4x4 forward quantisation multipliers and dequantisation scales, by QP mod 6, for the
// three kinds of position in a block: both coordinates even, both odd, one of each.
constexpr std::uint16_t kForwardMultiplier[6][3] = {
    {13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
    {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559},
};
constexpr std::uint16_t kDequantScale[6][3] = {
    {10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23},
};

// Position is 0 to 15 in row-major order over a 4x4 block. For example, 0 (row 0, column 0) gives
// kind 0, 5 (row 1, column 1) gives kind 1, and 6 (row 1, column 2) gives kind 2.
int PositionKind(int position) {
  const int row = position / 4;
  const int column = position % 4;
  if (row % 2 == 0 && column % 2 == 0) return 0;
  if (row % 2 == 1 && column % 2 == 1) return 1;
  return 2;
}

// The pause test expects at least 20 ms with no access after each of these two writes.
void ClockAndReset(StepScript& s) {
  s.Section("step 2: clock pulse");
  s.Write(0x801C, 0x0D);
  s.Write(0x801C, 0);
}

// 0x880C, 0x0008 and 0x0004 are overwritten for the probe and then written back with their
// before-values, so a restore that loses them shows up. The write of the second pattern is
// followed by a 20 ms pause in the pause test.
void DdrSizeProbe(StepScript& s, const InitInputs& in) {
  s.Section("step 3: DDR size probe");
  for (std::uint32_t address : {0x3B98u, 0x3B9Cu, 0x3BA0u}) s.Indirect(address, 1);
  s.Write(0x880C, 0);
  s.Write(0x0008, 0);
  s.Write(0x0004, 1);
  s.Write(0x8808, 0);
  s.Write(0xA01C, 5);
  s.Write(0x0030, 0);
  s.Write(0x80000, 0x53B927A6);
  s.Write(0x80400, 0xC6A37E4B);
  s.Section("step 3: DDR size probe, restore");
  s.Write(0x0004, in.encoder_block_control_before);
  s.Write(0x8808, 0);
  s.Write(0x880C, in.interrupt_routing_before);
  s.Write(0x0008, in.probe_save_before);
}

// The value is taken here, after the two clears of bits 0-1, and step 18 writes it back to both
// 0xA01C and 0xA81C.
std::uint32_t DdrSetting(StepScript& s) {
  s.Section("step 4: DDR setting");
  s.ClearBits(0xA01C, 0x3);
  s.ClearBits(0xA01C, 0x3);
  return s.Value(0xA01C);
}

// The two revisions differ in values and in order: the older path writes 0x0604 before 0x1800C.
// This 0x801C write of 0x0D is its second occurrence, which the pause test counts as the
// clocks-settle pause.
void RevisionSetUp(StepScript& s, const InitInputs& in) {
  const bool newer = in.chip_revision >= kFirstNewRevision;
  s.Section("step 5: clocks");
  s.Write(0x8018, newer ? 0xD15D : 0xD171);
  s.Write(0x8020, 0x284);
  s.Write(0x8024, 0x20);
  s.Write(0x801C, 0x0D);
  s.Section(newer ? "step 6: revision set-up (0xC012 or later)" : "step 6: revision set-up (older)");
  if (newer) {
    s.Write(0x18004, 0);
    s.Write(0x1800C, 0x3B2);
    s.Write(0x0604, 0x20);
    s.Write(0x18054, 3);
    s.Write(0x18020, 0xFFFC0);
    s.Write(0x20000, 0xFF03FF);
  } else {
    s.Write(0x18004, 0);
    s.Write(0x0604, 0);
    s.Write(0x1800C, 0x132);
    s.Write(0x20000, 0xC003CF);
  }
}

// The audio blocks of input k lie 512 bytes apart in two areas, for all eight inputs: where the
// audio path reads them, and clear of the encoder's output at the start of the buffer.
void AudioDmaAddresses(StepScript& s, std::uint32_t p) {
  // For input 3 the writes go to 0x180B8 = p + 0xFB600 and to 0x180BC = p + 0xFD600.
  s.Section("step 13: audio DMA addresses (eight pairs, 512 bytes apart)");
  for (std::uint32_t k = 0; k < 8; ++k) {
    s.Write(0x180A0 + 8 * k, p + 0xFB000 + 0x200 * k);
    s.Write(0x180A4 + 8 * k, p + 0xFD000 + 0x200 * k);
  }
}

void EngineSetUp(StepScript& s, const InitInputs& in) {
  s.Section("step 7: DDR controllers and resets");
  s.Writes({{0xA000, 0xC5}, {0xA800, 0xC5}, {0x8028, 0x15}, {0x801C, 0x18}, {0x801C, 0}, {0x8000, 0}, {0x0014, 9},
            {0x0028, 0xFFFF}});

  s.Section("step 8: quantisation multipliers");
  // Entry i takes row i / 16 (QP mod 6, rows 0 to 5) and position i % 16. For example, i = 21
  // gives row 1, position 5, kind 1, so the multiplier is 4660.
  for (int i = 0; i < 96; ++i) s.Write(0x0800 + 4u * i, kForwardMultiplier[i / 16][PositionKind(i % 16)]);
  s.Section("step 8: dequantisation scales");
  // The same 96 addresses are written again with bit 15 set. For i = 21 the value is 0x8000 | 18 =
  // 0x8012.
  for (int i = 0; i < 96; ++i) s.Write(0x0800 + 4u * i, 0x8000u | kDequantScale[i / 16][PositionKind(i % 16)]);

  s.Section("step 9: encoder block");
  s.Writes({{0x040C, 0x18}, {0x0020, 0x440}, {0x0024, 0x440}, {0x020C, 0}, {0x0204, 0x189}, {0x001C, 0},
            {0x0410, 0x60}, {0x002C, 0x320}, {0x0208, 0}, {0xA008, 3}, {0xA808, 3}});
  s.Section("step 10: customer switch");
  // Only the value 1 selects 2; zero and every other value write 0.
  s.Write(0x1804C, in.customer_variant_switch_a == 1 ? 2 : 0);

  const std::uint32_t p = in.common_buffer;
  // 0x18084 gets its own value, p + 0xF0000, in step 12, after these bases.
  s.Section("step 11: DMA bases");
  s.WriteRun(0x18080, 32, p);
  s.Section("step 12: encoder, interrupt routing and audio set-up");
  s.Write(0x0004, 0x5F);
  // 0x5F already has bits 0 and 2 set, so the value stays 0x5F, yet the read-modify-write still
  // appears as a step.
  s.SetBits(0x0004, 5);
  s.Writes({{0x0200, 6}, {0x0040, 0}, {0x18084, p + 0xF0000}, {0x0018, 0x1A}, {0x8808, 0}, {0x880C, 0xFFFF},
            {0x8820, 0}, {0x4000, 0x6978}, {0x4004, 6}, {0x4008, 0x800CFFFF}, {0x404C, 0x10000}});
  AudioDmaAddresses(s, p);
}

void IndirectSetUp(StepScript& s, const InitInputs& in) {
  s.Section("step 14: indirect set-up");
  s.Indirects({{0x0188, 0x03}, {0x0190, 0x31}, {0x0194, 0x75}, {0x0198, 0xB9}, {0x019C, 0xFD}, {0x01A0, 0x20},
               {0x01A4, 0x64}, {0x01A8, 0xA8}, {0x01AC, 0xEC}, {0x037C, 0x04}, {0x0374, 0xC0}, {0x01B0, 0xF1},
               {0x01C4, 0x10}, {0x038C, 0x40}, {0x01D4, 0xE4}, {0x01D8, 0x22}, {0x01DC, 0x0C}, {0x01E0, 0x00},
               {0x01E4, 0xC8}, {0x01E8, 0x00}, {0x0180, 0x33}, {0x0184, 0x33}, {0x0010, 0x05}, {0x0050, 0x05},
               {0x0090, 0x05}, {0x00D0, 0x05}, {0x03CC, 0xE4}});
  s.Section("step 15: revision-dependent indirect values");
  // Step 3 wrote 1 to the first three of these addresses; here revision 0xC012 or later writes 2
  // to all six.
  const std::uint32_t level = in.chip_revision >= kFirstNewRevision ? 2 : 1;
  for (std::uint32_t address : {0x3B98u, 0x3B9Cu, 0x3BA0u, 0x3BACu, 0x3BB0u, 0x3BB4u}) s.Indirect(address, level);

  s.Section("step 16: indirect clears");
  s.Indirects({{0x0EEC, 0x00}, {0x0EE8, 0x03}, {0x3BC0, 0x00}, {0x3BC0, 0xE0}, {0x3BF0, 0xF0}, {0x0900, 0x20},
               {0x0904, 0x21}, {0x0908, 0x22}, {0x090C, 0x23}});
  s.IndirectRun(0x0910, 5, 0);
  s.Indirect(0x0980, 0);
  s.Indirect(0x0E00, 0);
  s.Indirect(0x0E04, 0);
  s.Indirect(0x0FF8, 0);
  // The same sequence, 0x0FF8 and then a 24-entry run from 0x0F80, is repeated in step 25 with the
  // input number in 0x0FF8.
  s.IndirectRun(0x0F80, 24, 0);
  s.Indirect(0x0FF8, 0);
  s.Indirect(0x3BF4, 0);
  s.Indirect(0x0EEC, 0x00);
  s.Indirect(0x0EE8, 0x05);
  s.IndirectRun(0x0B60, 8, 0xFF);
  s.IndirectRun(0x0BA0, 4, 0xFF);
}

// Each table is written with a 4-byte stride and one write per span entry, between a set and a
// clear of its enabling register. Starting from the 9 of step 7, the last two steps on 0x0014
// carry 1 and then 9 again.
void EncoderTables(StepScript& s, const InitInputs& in) {
  s.Section("step 17: encoder table E1");
  s.Write(0x101C, 1);
  for (std::size_t i = 0; i < in.encoder_table1.size(); ++i) s.Write(0x2000 + 4u * i, in.encoder_table1[i]);
  s.Write(0x101C, 0);
  s.Section("step 17: encoder table E2");
  s.SetBits(0x0004, 1);
  s.Write(0x0030, 0x80);
  s.Write(0x80044, 2);
  for (std::size_t i = 0; i < in.encoder_table2.size(); ++i) s.Write(0x82000 + 4u * i, in.encoder_table2[i]);
  s.Write(0x80044, 0);
  s.ClearBits(0x0030, 0x80);
  s.ClearBits(0x0014, 0x8);
  s.SetBits(0x0014, 0x8);
}

void DdrAndDisplaySetUp(StepScript& s, std::uint32_t ddr_setting) {
  s.Section("step 18: DDR setting back");
  s.Write(0xA01C, ddr_setting);
  s.Write(0xA81C, ddr_setting);
  s.Write(0x0220, 0x47F);
  s.Write(0x0228, 0x7F);

  s.Section("step 19: on-screen display line descriptors");
  for (std::uint32_t u = 0; u < 16; ++u) {
    for (std::uint32_t v = 0; v < 2; ++v) {
      for (std::uint32_t w = 0; w <= 84; w += 12) {
        // For u = 0, v = 0, w = 0, a is 0x47F000. That writes 8 to 0x0030, then zeros to 0xFF000,
        // 0xFF004 and 0xFF008. The loops give 16 × 2 × 8 = 256 such descriptors.
        const std::uint32_t a = ((((v | 0x8FE) << 4) | u) << 7) | w;
        s.Write(0x0030, a >> 19);
        for (std::uint32_t word = 0; word < 3; ++word) s.Write(0x80000 + (a & 0x7FFFF) + 4 * word, 0);
      }
    }
  }

  s.Section("step 20: preview engine");
  s.Write(0xC010, 0);
  s.Write(0xC014, 0x318);
  s.Write(0xC018, 0x318);
  s.WriteRun(0xC100, 32, 0xFFFF);
  s.Write(0xC028, 0);
}

// Direction bits 0-3 move to bits 12-15 above a fixed 0x0F00. For example, direction 0xA gives
// 0xAF00, and with data 0x5 step 21 writes 0xAF5F.
std::uint32_t GpioShadow(const InitInputs& in) { return ((in.gpio_direction & 0xF) << 12) | 0x0F00; }

void GpioAndWatchdog(StepScript& s, const InitInputs& in) {
  s.Section("step 21: GPIO");
  s.Write(0x9800, GpioShadow(in) | ((in.gpio_data & 0xF) << 4) | 0xF);
  s.Section("step 22: watchdog microcontroller");
  // Only the low byte reaches the microcontroller: 180 goes as 0xB4, while 300 goes as 0x2C.
  s.Microcontroller(0x11, static_cast<std::uint8_t>(in.watchdog_duration));
  s.Microcontroller(0x12, 0x5A);
  s.Microcontroller(0x10, 0x5A);
  s.Section("step 23: identification EEPROM");
  // The sixteen bytes read from offset 0 must equal in.eeprom, and bytes 0 and 1 then choose the
  // board branch.
  s.SerialRead(kEepromRead, 0, in.eeprom);
}

void DecoderBlocks(StepScript& s, const std::array<std::uint8_t, 16>& block) {
  // The same 16-byte block goes to each of four consecutive 16-register ranges.
  for (std::uint8_t base : {0x00, 0x10, 0x20, 0x30}) s.SerialWrite(kDecoderWrite, base, block);
}

void ExternalDecodersOfVariantTwo(StepScript& s) {
  s.Section("step 24: external decoders (variant 2)");
  DecoderBlocks(s, {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x12, 0x18, 0x20, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F});
  s.SerialWrites(kDecoderWrite, {{0xFA, 0x4A}, {0xFB, 0x6F}, {0xFC, 0xFF}, {0x9C, 0x20}, {0x9E, 0x72},
                                 {0xCA, 0x02}, {0xF9, 0x51}, {0xAA, 0x00}, {0x41, 0xD4}, {0x43, 0x08},
                                 {0x6B, 0x0F}, {0x6C, 0x0F}, {0x61, 0x03}, {0x96, 0xE4}, {0x97, 0xC3},
                                 {0x9F, 0x07}, {0xB1, 0x2A}, {0x9E, 0x7A}, {0x5B, 0xFF}, {0x60, 0x15}});
  s.SerialWrite(kDecoderWrite, 0xD0,
                std::array<std::uint8_t, 16>{0x33, 0x33, 0x03, 0x31, 0x75, 0xB9, 0xFD, 0x20, 0x64, 0xA8, 0xEC, 0xC1,
                                             0x00, 0x00, 0x00, 0x80});
  s.SerialWrites(kDecoderWrite, {{0x73, 0x01}, {0xF8, 0xC4}, {0xF9, 0x51}, {0x70, 0x08}, {0x7F, 0x80}, {0xCF, 0x80}});
  s.SerialWrite(kDecoderWrite, 0xF0, std::array<std::uint8_t, 6>{0x83, 0xB5, 0x09, 0x00, 0xA0, 0x00});
  s.SerialWrites(kDecoderWrite, {{0x89, 0x05}, {0x7E, 0xC0}, {0xE0, 0x00}});
}

void ExternalDecodersWithReset(StepScript& s, const InitInputs& in) {
  s.Section("step 24: external decoder reset pulse");
  // The pulse keeps the low byte as the chip reads it back: both bus lines idle high, bits 2-3 as
  // written, user pins at their output level or, as inputs, at the level they read.
  std::uint8_t user_pins = 0;
  // Worked case: direction 0x5, data 0x6 and input levels 0x8 give pins 0 and 2 from data (0, 1)
  // and pins 1 and 3 from inputs (0, 1). That is 0xC, so low_byte is 0xCF and the pulse writes
  // 0x5FCB, then 0x5FCF.
  for (int pin = 0; pin < 4; ++pin) {
    const bool output = ((in.gpio_direction >> pin) & 1) != 0;
    const bool level = output ? ((in.gpio_data >> pin) & 1) != 0 : ((in.gpio_input_levels >> pin) & 1) != 0;
    if (level) user_pins |= static_cast<std::uint8_t>(1u << pin);
  }
  const std::uint32_t low_byte = 0x0Fu | (std::uint32_t{user_pins} << 4);
  // The pause test expects at least 10 µs with no access after this write, where bit 2 is clear.
  s.Write(0x9800, (low_byte & ~0x4u) | GpioShadow(in));
  s.Write(0x9800, low_byte | GpioShadow(in));

  const bool lines525 = (in.video_standard & k525LineStandards) != 0;
  const bool lines625 = (in.video_standard & k625LineStandards) != 0;
  s.Section(lines525 ? "step 24: external decoders (525 lines)" : "step 24: external decoders (625 lines)");
  // A standard matching neither set, such as 0, writes no blocks, but the register writes that
  // follow still come.
  if (lines525) {
    DecoderBlocks(s, {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x02, 0x14, 0xF0, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F});
  } else if (lines625) {
    DecoderBlocks(s, {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x12, 0x18, 0x20, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F});
  }
  s.SerialWrites(kDecoderWrite, {{0xFB, 0x6F}, {0xFC, 0xFF}, {0xDB, 0xC1}, {0xD2, 0x01}, {0xDD, 0x00}, {0xDE, 0x00},
                                 {0xE1, 0xC0}, {0xE2, 0xAA}, {0xE3, 0xAA}, {0xF8, 0x64}, {0xF9, 0x11}, {0xAA, 0x00},
                                 {0x9E, 0x72}, {0x9C, 0x20}, {0x94, 0x14}, {0xCA, 0xAA}, {0xCB, 0x00}, {0x89, 0x02},
                                 {0xFA, 0xC6}, {0xCF, 0x83}, {0x9F, 0x00}, {0xB1, 0x2A}, {0x9E, 0x7A}});
  s.SerialWrites(kDecoderWrite, {{0xCF, 0x83}, {0xE0, 0x00}});
  // The two identification bytes expected are the ones the fixture read from the card model before
  // the run.
  s.SerialRead(kDecoderRead, 0xFE, std::array<std::uint8_t, 2>{in.decoder_id_high, in.decoder_id_low});
}

void MotionDetection(StepScript& s, const InitInputs& in) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    s.Section("step 25: motion detection, input " + std::to_string(c));
    // For input 2 the base is 0x0C48: temporal goes to 0x0C44, level to 0x0C48, speed to 0x0C4C,
    // spatial to 0x0C50. With the test's temporal value 0x08000005, the masked 5 is written as
    // 0x50.
    const std::uint32_t base = 0x0C08 + 32 * c;
    const MotionSettings& m = in.motion[c];
    s.Indirect(0x0FF8, c);
    s.IndirectRun(0x0F80, 24, 0);
    s.Indirect(base - 4, (m.temporal & kSettingMask) << 4);
    s.Indirect(base, m.level & kSettingMask);
    s.Indirect(base + 4, m.speed & kSettingMask);
    s.Indirect(base + 8, (m.spatial & kSettingMask) << 4);
  }
}

}  // namespace

ExpectedSteps ExpectedInitialisation(const InitInputs& in) {
  StepScript s({{0x0004, in.encoder_block_control_before},
                {0x880C, in.interrupt_routing_before},
                {0x0008, in.probe_save_before},
                {0x18048, in.serial_enable_a_before},
                {0x800C, in.serial_enable_b_before}});
  ClockAndReset(s);
  DdrSizeProbe(s, in);
  const std::uint32_t ddr_setting = DdrSetting(s);
  RevisionSetUp(s, in);
  EngineSetUp(s, in);
  IndirectSetUp(s, in);
  EncoderTables(s, in);
  DdrAndDisplaySetUp(s, ddr_setting);
  GpioAndWatchdog(s, in);
  const bool eight_inputs = in.eeprom[0] == kEightInputBoard;
  // Only boards whose EEPROM byte 0 matches kEightInputBoard get external-decoder steps;
  // four-input boards instead get motion detection, and eight-input boards never do.
  if (eight_inputs && in.eeprom[1] == 2) {
    ExternalDecodersOfVariantTwo(s);
  } else if (eight_inputs) {
    ExternalDecodersWithReset(s, in);
  } else {
    MotionDetection(s, in);
  }
  return std::move(s).Finish();
}

ExpectedSteps ExpectedHardwareStop() {
  StepScript s;
  s.Section("stop the encoder input and the preview engine");
  s.Write(0x0028, 0);
  s.Write(0xC004, 0);
  s.Write(0xC008, 0);
  s.Section("clear the engines' set-up");
  // The order is compared step by step, so the repeated offsets (0xC020, 0xC024, 0x18044, 0x18040,
  // and 0xC004 and 0x0028 from above) must each stay where they are.
  for (std::uint32_t offset : {0xC200u, 0xC204u, 0xC208u, 0xC20Cu, 0xC020u, 0xC024u, 0xC02Cu, 0x18044u, 0x18040u,
                               0xC014u, 0xC018u, 0x8000u, 0x0014u, 0x18004u, 0x0028u, 0x0020u, 0x0024u, 0x020Cu,
                               0x0204u, 0x0410u, 0x002Cu, 0x0208u, 0x0004u, 0x0200u, 0x0040u, 0x8808u, 0x880Cu,
                               0x8820u, 0x4004u, 0x4008u, 0xC020u, 0xC024u, 0xC00Cu, 0x18044u, 0x18040u, 0xC004u,
                               0x001Cu, 0x18020u}) {
    s.Write(offset, 0);
  }
  return std::move(s).Finish();
}

}  // namespace hw_testing
