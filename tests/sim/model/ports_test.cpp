// The indirect port, the serial controller with its devices, and the GPIO two-wire bus into the
// board microcontroller with its watchdog.

#include <gtest/gtest.h>

#include "sim/tw5864/sources/motion.h"
#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// Builds its DriverSteps on first use, bound to this fixture's Read and Write. Tests that reboot
// reset driver_ so the next board gets a fresh one.
class PortsTest : public CardTest {
 protected:
  DriverSteps& Driver() {
    if (!driver_) {
      driver_ = std::make_unique<DriverSteps>(RegisterAccessFns{
          [this](std::uint32_t o) { return Read(o); }, [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
    }
    return *driver_;
  }
  std::unique_ptr<DriverSteps> driver_;
};

TEST_F(PortsTest, IndirectRegistersAreEightBitAndStored) {
  Plug();
  // The write has finished once bit 31 of the control register reads clear.
  ASSERT_TRUE(Driver().WriteIndirect(0x0180, 0x33));
  ASSERT_TRUE(Driver().Poll(reg::kIndirectControl, 0x80000000u, 0));
  // The low 16 bits of the control word, 0x3BA0, are the register address. ReadIndirect(0x3BA0)
  // returns 0xFE, the low byte of 0x1FE.
  Write(reg::kIndirectData, 0x1FE);  // only the byte reaches the register
  Write(reg::kIndirectControl, 0x03003BA0);
  EXPECT_EQ(Driver().ReadIndirect(0x0180), 0x33);
  EXPECT_EQ(Driver().ReadIndirect(0x3BA0), 0xFE);
  EXPECT_EQ(Driver().ReadIndirect(0x0184), reg::kAudioGainReset) << "the audio gains reset to unity";
  // The driver's read-modify-write of an audio gain.
  const std::uint8_t gain = *Driver().ReadIndirect(0x0180);
  ASSERT_TRUE(Driver().WriteIndirect(0x0180, static_cast<std::uint8_t>((gain & 0x0F) | 0x50)));
  EXPECT_EQ(card_->IndirectRegister(0x0180), 0x53);
  // None of these accesses is counted as misprogramming.
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(PortsTest, SignalLossBitsFollowEachSource) {
  for (BoardConfig config : {BoardConfig::FourInput(), BoardConfig::EightInput(0)}) {
    SCOPED_TRACE(config.InputCount());
    Plug(config);
    EXPECT_EQ(Driver().ReadIndirect(reg::kIndirectSignalLoss), 0x00);
    card_->SetSignalPresent(1, false);
    card_->SetSignalPresent(3, false);
    card_->SetSignalPresent(6, false);  // not an input of the four-input board
    // Inputs 1 and 3 set bits 1 and 3, giving 0x0A. The eight-input board adds bit 6 for 0x4A,
    // while the four-input board ignores input 6.
    const std::uint8_t expected = config.InputCount() == 8 ? 0x4A : 0x0A;
    EXPECT_EQ(Driver().ReadIndirect(reg::kIndirectSignalLoss), expected);
    // Each pass of the loop ends with a reboot, and a new DriverSteps is built for the next board.
    Reboot();
    driver_.reset();
  }
}

TEST_F(PortsTest, MotionStatusBytesOfTheSelectedInputFollowItsSource) {
  Plug();
  RunFor(kTicksPerSecond);  // some frames into the sources
  for (int input = 0; input < 4; ++input) {
    ASSERT_TRUE(Driver().WriteIndirect(reg::kIndirectMotionSelect, static_cast<std::uint8_t>(input)));
    // Counts frames of a 525-line source at 30000 / 1001 per second; at exactly one second that is
    // 29.
    const std::uint32_t frame = static_cast<std::uint32_t>(clock().Now() * 30000 / (1001 * kTicksPerSecond));
    int cells = 0;
    // Status byte i is read at kIndirectMotionFirst + 4i, and its bit b is cell 8i + b of a 16 x
    // 12 grid; cell 37 is column 5, row 2.
    for (int i = 0; i < reg::kMotionStatusBytes; ++i) {
      const std::uint8_t byte = *Driver().ReadIndirect(static_cast<std::uint16_t>(reg::kIndirectMotionFirst + 4 * i));
      for (int b = 0; b < 8; ++b) {
        const int cell = 8 * i + b;
        const bool expected = MotionTouchesCell(input, frame, LineStandard::k525, cell % 16, cell / 16, 16, 12);
        EXPECT_EQ(((byte >> b) & 1) != 0, expected) << "input " << input << " cell " << cell;
        cells += expected ? 1 : 0;
      }
    }
    EXPECT_GT(cells, 0) << "the box always moves";
  }
  card_->SetSignalPresent(2, false);
  ASSERT_TRUE(Driver().WriteIndirect(reg::kIndirectMotionSelect, 2));
  // Byte 10 covers cells 80 to 87.
  EXPECT_EQ(Driver().ReadIndirect(reg::kIndirectMotionFirst + 4 * 10), 0x00) << "no signal, no motion";
}

TEST_F(PortsTest, EepromIdentificationAndBoardMemoryThroughTheSerialController) {
  Plug(BoardConfig::EightInput(2));
  std::vector<std::uint8_t> identification;
  // Reads go to device address 0xA1 and writes to 0xA0.
  for (int i = 0; i < 16; ++i) identification.push_back(*Driver().SerialRead(0xA1, static_cast<std::uint8_t>(i)));
  EXPECT_EQ(identification[0], 0xB8);
  EXPECT_EQ(identification[1], 0x02);
  // Bytes 2 and 3 form one little-endian 16-bit value.
  EXPECT_EQ(identification[2] | (identification[3] << 8), 0x5864);
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(Driver().SerialWrite(0xA0, static_cast<std::uint8_t>(128 + i), static_cast<std::uint8_t>(0x10 + i)));
    // Each byte waits out the write cycle, because a write sent inside the cycle is lost, as the
    // next test shows.
    RunFor(kEepromWriteCycle);
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Driver().SerialRead(0xA1, static_cast<std::uint8_t>(128 + i)), 0x10 + i);
  EXPECT_EQ(card_->EepromLostWrites(), 0);
}

TEST_F(PortsTest, EepromLosesBytesWrittenDuringItsWriteCycle) {
  Plug();
  ASSERT_TRUE(Driver().SerialWrite(0xA0, 130, 0x11));
  // Sent right after the write to 130, this falls inside the write cycle, so it is not
  // acknowledged and is lost.
  EXPECT_FALSE(Driver().SerialWrite(0xA0, 131, 0x22)) << "not acknowledged";
  RunFor(kEepromWriteCycle - 1);
  EXPECT_FALSE(Driver().SerialWrite(0xA0, 132, 0x33)) << "one tick before the cycle ends";
  // One more tick reaches the end of the cycle exactly, so the write to 133 is accepted.
  RunFor(1);
  EXPECT_TRUE(Driver().SerialWrite(0xA0, 133, 0x44));
  EXPECT_EQ(card_->EepromByte(130), 0x11);
  EXPECT_EQ(card_->EepromByte(131), 0x00);
  EXPECT_EQ(card_->EepromByte(132), 0x00);
  EXPECT_EQ(card_->EepromByte(133), 0x44);
  // Two writes are lost, to 131 and 132, and both bytes stay 0x00.
  EXPECT_EQ(card_->EepromLostWrites(), 2);
}

// Handing the same shared store to both Plugs carries byte 1 across the reboot; a config without a
// shared store starts from the factory image.
TEST_F(PortsTest, EepromWithASharedStoreKeepsItsBytesWhenTheBoardIsPluggedAgain) {
  BoardConfig config = BoardConfig::EightInput(0);
  config.eeprom = std::make_shared<EepromContents>(config.FactoryEeprom());
  Plug(config);
  ASSERT_TRUE(Driver().SerialWrite(0xA0, 1, 0x02));
  Reboot();
  driver_.reset();
  Plug(config);
  EXPECT_EQ(card_->EepromByte(1), 0x02);
  // The other bytes keep their factory values.
  EXPECT_EQ(card_->EepromByte(0), 0xB8);
  Reboot();
  driver_.reset();
  Plug(BoardConfig::EightInput(0));
  EXPECT_EQ(card_->EepromByte(1), 0x00) << "a board of its own starts factory-fresh";
}

// Only the command is written, without the two enables, so it never completes. The low byte reads
// 0xFF and one misprogramming is counted.
TEST_F(PortsTest, SerialControllerNeedsBothEnableBits) {
  Plug();
  Write(reg::kSerialCommand, 0x01A10000);
  EXPECT_FALSE(Driver().Poll(reg::kSerialCommand, 0x01000000, 0x01000000));
  EXPECT_EQ(Read(reg::kSerialCommand) & 0xFF, 0xFFu);
  EXPECT_EQ(card_->misprogramming_count(), 1u);
  EXPECT_EQ(Driver().SerialRead(0xA1, 0), 0x97) << "the driver's sequence sets them";
}

TEST_F(PortsTest, ExternalDecodersAnswerOnlyOnTheEightInputBoardAndOutOfReset) {
  Plug(BoardConfig::FourInput());
  // The four-input board has no device at 0x50.
  EXPECT_FALSE(Driver().SerialWrite(0x50, 0x01, 0x80));
  EXPECT_EQ(Driver().last_serial_value() & 0xFF, 0xFFu) << "nobody answers";
  Reboot();
  driver_.reset();

  Plug(BoardConfig::EightInput(0));
  // The same 16 bytes go to bases 0x00, 0x10, 0x20 and 0x30, so register 0x33 holds block[3] =
  // 0x11 and register 0x29 holds block[9] = 0xF0.
  const std::uint8_t block[16] = {0, 0, 0x64, 0x11, 0x80, 0x80, 0, 0x02, 0x14, 0xF0, 0x0A, 0xD0, 0, 0, 0x07, 0x7F};
  for (int base : {0x00, 0x10, 0x20, 0x30}) {
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(Driver().SerialWrite(0x50, static_cast<std::uint8_t>(base + i), block[i]));
  }
  EXPECT_EQ(card_->ExternalDecoderRegister(0x33), 0x11);
  EXPECT_EQ(Driver().SerialRead(0x51, 0x29), 0xF0);
  EXPECT_EQ(Driver().SerialRead(0x51, 0xFE), ExternalDecoder::kIdValue);
  // The driver's reset pulse on GPIO bit 2: registers back to reset values.
  Write(reg::kGpio, 0x0F0F);
  // 0x0F0B is 0x0F0F with bit 2 cleared. While that bit is low the decoder answers nothing;
  // raising it again leaves register 0x33 at its reset value, with one reset counted.
  Write(reg::kGpio, 0x0F0B);
  EXPECT_FALSE(Driver().SerialRead(0x51, 0x33)) << "held in reset";
  Write(reg::kGpio, 0x0F0F);
  EXPECT_EQ(Driver().SerialRead(0x51, 0x33), 0x00);
  EXPECT_EQ(card_->ExternalDecoderResets(), 1);
}

TEST_F(PortsTest, GpioBusBytesAreDecodedIntoMicrocontrollerRegisters) {
  Plug();
  // The bytes are device address 0xA2, register 0x11, then data.
  const std::vector<bool> acknowledges = Driver().GpioBusWrite({0xA2, 0x11, 180});
  EXPECT_EQ(acknowledges, (std::vector<bool>{false, false, false})) << "acknowledged on the data line";
  EXPECT_EQ(card_->MicrocontrollerRegister(0x11), 180);
  // Another address is not acknowledged and changes nothing.
  EXPECT_EQ(Driver().GpioBusWrite({0xA4, 0x11, 7}), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(card_->MicrocontrollerRegister(0x11), 180);
  // Consecutive bytes go to consecutive registers.
  Driver().GpioBusWrite({0xA2, 0x20, 1, 2, 3});
  EXPECT_EQ(card_->MicrocontrollerRegister(0x21), 2);
  EXPECT_EQ(card_->MicrocontrollerRegister(0x22), 3);
  // One data byte at 0x11 plus three here make four; the refused write adds none.
  EXPECT_EQ(card_->counters().microcontroller_writes.load(), 4u);
}

TEST_F(PortsTest, UserGpioPinsAndDirections) {
  Plug();
  // Pins 0 and 1 outputs driving 1 and 0; pins 2 and 3 inputs.
  Write(reg::kGpio, (0x3u << 12) | 0x0F00 | (0x1u << 4) | 0xF);
  EXPECT_EQ(card_->GpioOutputs(), 0x1);
  card_->SetGpioInput(2, false);
  // Bits 4 to 7 read back 0x9: pins 0 and 3 high, pins 1 and 2 low.
  EXPECT_EQ((Read(reg::kGpio) >> 4) & 0xF, 0x9u) << "pin 3 floats high, pin 2 driven low outside";
}

TEST_F(PortsTest, WatchdogExpiresExactlyAtItsDeadline) {
  Plug();
  // Register 0x11 takes the duration in seconds, here 2, and 0x5A at 0x10 arms the watchdog, so
  // the deadline is 2 seconds after this write.
  Driver().MicrocontrollerWrite(0x11, 2);
  Driver().MicrocontrollerWrite(0x10, 0x5A);
  RunFor(2 * kTicksPerSecond - 1);
  EXPECT_TRUE(card_->BoardResets().empty()) << "one tick before the deadline";
  // An event due at the same instant as our wake-up may not have run yet; one tick later it has.
  RunFor(2);
  EXPECT_EQ(card_->BoardResets().size(), 1u) << "at the deadline";
  EXPECT_EQ(card_->counters().board_resets.load(), 1u);
}

// One watchdog run: its duration, kick spacing and run length in seconds, and the number of resets
// it must end with.
struct WatchdogCase {
  const char* name;
  int duration_seconds;
  int kick_every_seconds;  // 0: never kicked
  int run_seconds;
  int expected_resets;
};

class WatchdogTest : public PortsTest, public ::testing::WithParamInterface<WatchdogCase> {};

TEST_P(WatchdogTest, ExpiresOnlyWhenNotKickedWithinItsDuration) {
  const WatchdogCase& c = GetParam();
  Plug();
  // The driver's start-up: duration, kick, arm.
  Driver().MicrocontrollerWrite(0x11, static_cast<std::uint8_t>(c.duration_seconds));
  Driver().MicrocontrollerWrite(0x12, 0x5A);
  Driver().MicrocontrollerWrite(0x10, 0x5A);
  EXPECT_TRUE(card_->WatchdogArmed());
  const SimTime armed_at = clock().Now();
  for (int second = 1; second <= c.run_seconds; ++second) {
    RunFor(kTicksPerSecond);
    // A kick follows every second divisible by kick_every_seconds. With a 5-second duration and
    // kicks every 4 seconds the gap stays under the deadline; with 3 and 4 the watchdog expires at
    // second 3.
    if (c.kick_every_seconds != 0 && second % c.kick_every_seconds == 0) Driver().MicrocontrollerWrite(0x12, 0x5A);
  }
  const std::vector<SimTime> resets = card_->BoardResets();
  ASSERT_EQ(static_cast<int>(resets.size()), c.expected_resets);
  // The tolerance is 10 * 1000 microseconds, that is 10 ms. After expiring the watchdog stays
  // disarmed, so later kicks cause no second reset.
  if (c.expected_resets == 1) {
    // One tick before the deadline nothing happened; the reset is stamped with the deadline.
    EXPECT_NEAR(static_cast<double>(resets[0] - armed_at), c.duration_seconds * double(kTicksPerSecond),
                10 * kTicksPerMicrosecond * 1000.0);
    EXPECT_FALSE(card_->WatchdogArmed());
  }
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Kicks, WatchdogTest,
    ::testing::Values(WatchdogCase{"KickedEverySecond", 5, 1, 20, 0}, WatchdogCase{"KickedJustInTime", 5, 4, 20, 0},
                      WatchdogCase{"NeverKicked", 5, 0, 20, 1}, WatchdogCase{"KickedTooRarely", 3, 4, 20, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::tw5864::testing
