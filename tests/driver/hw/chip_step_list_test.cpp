// Chip initialisation and the hardware stop, register by register: what the driver says to the
// card model (direct writes, indirect writes, serial-controller transfers and microcontroller
// writes) against the step lists of the algorithms, on both chip revisions and every board
// variant, and the settling pauses of initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "driver/hw/encoder_tables.h"
#include "driver/hw/hw_initialize.h"
#include "sim/tw5864/model/card.h"
#include "tests/driver/hw/chip_step_lists.h"
#include "tests/driver/hw/hw_fixture.h"
#include "tests/driver/hw/step_comparison.h"

namespace {

using hw_testing::InitInputs;
using sim::tw5864::BoardConfig;
using sim::tw5864::DecodedStep;
using sim::tw5864::LineStandard;
using sim::tw5864::RegisterAccess;

constexpr ULONG kNtscM = 0x1;  // a 525-line standard
constexpr ULONG kPalB = 0x10;  // a 625-line standard

struct Variant {
  friend void PrintTo(const Variant& v, std::ostream* out) { *out << v.name; }

  const char* name;
  BoardConfig config;
  ULONG customer_variant_switch_a = 0;
  ULONG gpio_direction = 0;
  ULONG gpio_data = 0;
  UCHAR gpio_input_levels = 0xF;
  ULONG video_standard = kNtscM;
  ULONG watchdog_duration = 180;
};

BoardConfig Board(BoardConfig config, std::uint32_t chip_revision, std::uint32_t ddr_megabytes) {
  config.chip_revision = chip_revision;
  config.ddr_megabytes = ddr_megabytes;
  return config;
}

const Variant kVariants[] = {
    {.name = "FourInputsRevisionC012",
     .config = Board(BoardConfig::FourInput(), 0xC012, 512)},
    {.name = "FourInputsRevisionC011",
     .config = Board(BoardConfig::FourInput(), 0xC011, 256),
     .customer_variant_switch_a = 1,
     .gpio_direction = 0xA,
     .gpio_data = 0x5,
     .watchdog_duration = 300},
    {.name = "EightInputsDecoderVariantTwo",
     .config = Board(BoardConfig::EightInput(2), 0xC012, 512)},
    {.name = "EightInputsDecoderReset525Lines",
     .config = Board(BoardConfig::EightInput(1), 0xC012, 256),
     .gpio_direction = 0x5,
     .gpio_data = 0x6,
     .gpio_input_levels = 0x8},
    {.name = "EightInputsDecoderReset625LinesRevisionC011",
     .config = Board(BoardConfig::EightInput(3, LineStandard::k625), 0xC011, 512),
     .video_standard = kPalB},
};

// Values the registers that initialisation saves or read-modify-writes hold before it runs, so
// that a restore or a read-modify-write that loses them shows.
constexpr std::uint32_t kEncoderBlockControlBefore = 0x11;
constexpr std::uint32_t kInterruptRoutingBefore = 0x2200;
constexpr std::uint32_t kProbeSaveBefore = 0x33;
constexpr std::uint32_t kSerialEnableABefore = 0x40;
constexpr std::uint32_t kSerialEnableBBefore = 0x80;

class InitSequenceTest : public hw_testing::HwFixture, public testing::WithParamInterface<Variant> {
 protected:
  // Settings and register contents that make each value of the step list tell.
  void Prepare(const Variant& v) {
    device_->m_nCustomerVariantSwitchA = v.customer_variant_switch_a;
    device_->m_nCustomGpioDirectionProperty = v.gpio_direction;
    device_->m_nCustomGpioDataProperty = v.gpio_data;
    device_->m_nCustomSoftwareWatchdogDurationProperty = v.watchdog_duration;
    device_->m_nAnalogVideoDecoderStandardProperty = v.video_standard;
    for (ULONG c = 0; c < 4; ++c) {
      // Pending marks set on some: the chip sees the values without them.
      device_->m_nCustomMotionTemporalSensitivityProperty[c] = 0x08000003 + c;
      device_->m_nCustomMotionSpatialSensitivityProperty[c] = 0x05 + c;
      device_->m_nCustomMotionLevelSensitivityProperty[c] = 0x80000020 + c;
      device_->m_nCustomMotionSpeedProperty[c] = 0x40 + c;
    }
    for (int pin = 0; pin < 4; ++pin) card_->SetGpioInput(pin, ((v.gpio_input_levels >> pin) & 1) != 0);
    card_->MmioWrite32(0, 0x0004, kEncoderBlockControlBefore);
    card_->MmioWrite32(0, 0x880C, kInterruptRoutingBefore);
    card_->MmioWrite32(0, 0x0008, kProbeSaveBefore);
    card_->MmioWrite32(0, 0x18048, kSerialEnableABefore);
    card_->MmioWrite32(0, 0x800C, kSerialEnableBBefore);
  }

  InitInputs Inputs(const Variant& v) const {
    InitInputs in{};
    in.chip_revision = v.config.chip_revision;
    in.common_buffer = static_cast<std::uint32_t>(device_->m_nCommonBufferPhysical);
    in.encoder_block_control_before = kEncoderBlockControlBefore;
    in.interrupt_routing_before = kInterruptRoutingBefore;
    in.probe_save_before = kProbeSaveBefore;
    in.serial_enable_a_before = kSerialEnableABefore;
    in.serial_enable_b_before = kSerialEnableBBefore;
    in.customer_variant_switch_a = v.customer_variant_switch_a;
    in.gpio_direction = v.gpio_direction;
    in.gpio_data = v.gpio_data;
    in.gpio_input_levels = v.gpio_input_levels;
    in.watchdog_duration = v.watchdog_duration;
    in.video_standard = v.video_standard;
    for (ULONG c = 0; c < 4; ++c) {
      in.motion[c] = {device_->m_nCustomMotionTemporalSensitivityProperty[c],
                      device_->m_nCustomMotionSpatialSensitivityProperty[c],
                      device_->m_nCustomMotionLevelSensitivityProperty[c],
                      device_->m_nCustomMotionSpeedProperty[c]};
    }
    for (std::uint8_t i = 0; i < 16; ++i) in.eeprom[i] = card_->EepromByte(i);
    if (v.config.HasExternalDecoders()) {
      in.decoder_id_high = card_->ExternalDecoderRegister(0xFE);
      in.decoder_id_low = card_->ExternalDecoderRegister(0xFF);
    }
    in.encoder_table1 = g_EncoderTable1;
    in.encoder_table2 = g_EncoderTable2;
    return in;
  }
};

const DecodedStep kWatchdogKick = sim::tw5864::MicrocontrollerWrite(0xA2, 0x12, 0x5A);

// The conversation of initialisation: once it returns, the service thread it started may
// already have kicked the watchdog.
std::vector<DecodedStep> InitialisationOf(const sim::tw5864::Card& card) {
  std::vector<DecodedStep> steps = hw_testing::Conversation(card.Steps());
  while (!steps.empty() && steps.back() == kWatchdogKick) steps.pop_back();
  return steps;
}

TEST_P(InitSequenceTest, FollowsTheStepList) {
  const Variant& v = GetParam();
  Boot(v.config);
  Prepare(v);
  const InitInputs inputs = Inputs(v);
  card_->ClearRecord();
  ksim::DebugLog::Clear();

  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);

  const std::string difference =
      hw_testing::FirstDifference(hw_testing::ExpectedInitialisation(inputs), InitialisationOf(*card_));
  EXPECT_TRUE(difference.empty()) << difference;
  char revision[64];
  std::snprintf(revision, sizeof revision, "TW5864_HwInitialize( %d \xA1\xD1 %08X )", hw_testing::kBusNumber,
                v.config.chip_revision);
  EXPECT_TRUE(Logged(revision)) << revision;
  const std::string ddr = "TW5864_HwInitialize( " + std::to_string(hw_testing::kBusNumber) + ", DDR.MEMORY." +
                          std::to_string(v.config.ddr_megabytes) + "MB )";
  EXPECT_TRUE(Logged(ddr)) << ddr;
  EXPECT_EQ(device_->m_nCustomGpioSupportProperty, 4u);
  EXPECT_NE(device_->m_pServiceThread, nullptr);
  EXPECT_EQ(card_->misprogramming_count(), 0u) << card_->MisprogrammingMessages().front();
  EXPECT_EQ(TW5864_HwUninitialize(device_), STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Boards, InitSequenceTest, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

class HardwareStopTest : public hw_testing::HwFixture {};

TEST_F(HardwareStopTest, StopsTheServiceThreadFirstAndThenClearsTheEngines) {
  Boot(BoardConfig::FourInput());
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  card_->ClearRecord();

  EXPECT_EQ(TW5864_HwUninitialize(device_), STATUS_SUCCESS);

  // Kicks of the service thread until it stopped; none after.
  std::vector<DecodedStep> steps = hw_testing::Conversation(card_->Steps());
  auto first_own = std::find_if(steps.begin(), steps.end(), [](const DecodedStep& s) { return s != kWatchdogKick; });
  steps.erase(steps.begin(), first_own);
  const std::string difference = hw_testing::FirstDifference(hw_testing::ExpectedHardwareStop(), steps);
  EXPECT_TRUE(difference.empty()) << difference;
  EXPECT_EQ(device_->m_pServiceThread, nullptr);
}

// The settling times of the step list: after the write that starts a pause, the chip is left
// alone (no access at all) for at least that long.
struct Pause {
  const char* name;
  std::uint32_t offset;  // the write that starts the pause: the nth write to offset whose
  std::uint32_t mask;    // value AND mask is value
  std::uint32_t value;
  int occurrence;
  sim::SimTime at_least;
};

constexpr Pause kPauses[] = {
    {"step 2: clock pulse high", 0x801C, 0xFFFFFFFF, 0x0D, 1, 20 * sim::kTicksPerMillisecond},
    {"step 2: clock pulse low", 0x801C, 0xFFFFFFFF, 0, 1, 20 * sim::kTicksPerMillisecond},
    {"step 3: DDR probe pattern settles", 0x80400, 0xFFFFFFFF, 0xC6A37E4B, 1, 20 * sim::kTicksPerMillisecond},
    {"step 5: clocks settle", 0x801C, 0xFFFFFFFF, 0x0D, 2, 20 * sim::kTicksPerMillisecond},
    {"step 24: external decoder reset held", 0x9800, 0x4, 0, 1, 10 * sim::kTicksPerMicrosecond},
};

// How long the chip was left alone after the pause's write, or -1 if there is no such write.
sim::SimTime QuietAfter(const std::vector<RegisterAccess>& accesses, const Pause& pause) {
  int seen = 0;
  for (std::size_t i = 0; i + 1 < accesses.size(); ++i) {
    const RegisterAccess& a = accesses[i];
    if (a.direction != sim::tw5864::Direction::kWrite || a.offset != pause.offset) continue;
    if ((a.value & pause.mask) != pause.value || ++seen < pause.occurrence) continue;
    return accesses[i + 1].time - a.time;
  }
  return -1;
}

class InitPausesTest : public hw_testing::HwFixture {};

TEST_F(InitPausesTest, LeaveTheChipAloneWhileItSettles) {
  Boot(Board(BoardConfig::EightInput(1), 0xC012, 512));
  card_->ClearRecord();
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  const std::vector<RegisterAccess> accesses = card_->Accesses();
  for (const Pause& pause : kPauses) {
    EXPECT_GE(QuietAfter(accesses, pause), pause.at_least) << pause.name;
  }
  TW5864_HwUninitialize(device_);
}

// The tables the chip is loaded with start as the chip needs them.
TEST(EncoderTableData, StartsWithTheKnownEntries) {
  const std::uint16_t e1[] = {17, 0, 0, 0, 101, 33, 0, 0, 135, 100, 49, 0};
  const std::uint16_t e2[] = {407, 354, 0, 31, 4, 319, 2, 287};
  EXPECT_TRUE(std::equal(std::begin(e1), std::end(e1), g_EncoderTable1));
  EXPECT_TRUE(std::equal(std::begin(e2), std::end(e2), g_EncoderTable2));
}

}  // namespace
