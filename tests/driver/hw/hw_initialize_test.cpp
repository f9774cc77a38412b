// The chip layer against the card model: initialisation, the service thread and the stop.
#include "driver/hw/hw_initialize.h"

#include <gtest/gtest.h>

#include "driver/hw/reconfiguration.h"
#include "driver/hw/register_access.h"
#include "platform/kernel/debug/debug_log.h"
#include "sim/tw5864/model/card.h"
#include "tests/driver/hw/hw_fixture.h"

namespace {

using sim::tw5864::BoardConfig;

// Adds nothing to the shared fixture; each test boots its own card through Boot before it calls
// into the chip layer.
class HwInitializeTest : public hw_testing::HwFixture {};

TEST_F(HwInitializeTest, InitialisesTheChipAndKeepsTheWatchdogFedForTenMinutes) {
  BoardConfig config = BoardConfig::FourInput();
  config.ddr_megabytes = 256;
  config.sub_vendor_low = 0x11;
  config.sub_vendor_high = 0x22;
  config.subsystem_id = 0x3344;
  Boot(config);
  // Cleared after Boot, so the Logged checks below see only what TW5864_HwInitialize prints.
  ksim::DebugLog::Clear();

  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  EXPECT_TRUE(Logged("TW5864_HwInitialize( 5 \xA1\xD1 0000C012 )"));
  EXPECT_TRUE(Logged("TW5864_HwInitialize( 5, DDR.MEMORY.256MB )"));
  // The PCI identity must come back holding the sub-vendor bytes and subsystem id set in the board
  // config above.
  EXPECT_EQ(device_->m_pPciIdentity->SubVendorLow, 0x11);
  EXPECT_EQ(device_->m_pPciIdentity->SubVendorHigh, 0x22);
  EXPECT_EQ(device_->m_pPciIdentity->SubsystemId, 0x3344);
  EXPECT_TRUE(card_->WatchdogArmed());
  EXPECT_EQ(card_->MicrocontrollerRegister(0x11), 180);
  EXPECT_EQ(card_->QuantisationTable(false)[0], 13107);
  EXPECT_EQ(card_->QuantisationTable(true)[1], 13);
  // gtest evaluates the streamed text only when the check fails, so the first misprogramming
  // message is read only in that case.
  EXPECT_EQ(card_->misprogramming_count(), 0u) << card_->MisprogrammingMessages().front();

  // At ten million ticks per second (the 200 s comment below bears this out), this is 600 s of
  // simulated time. No board reset means the service thread kept the watchdog fed the whole time.
  RunFor(600LL * 10'000'000);
  EXPECT_TRUE(card_->BoardResets().empty());

  // Uninitialising must stop the service thread, clear its pointer and leave no system thread
  // alive.
  EXPECT_EQ(TW5864_HwUninitialize(device_), STATUS_SUCCESS);
  EXPECT_EQ(device_->m_pServiceThread, nullptr);
  EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
}

TEST_F(HwInitializeTest, ApplicationDrivenWatchdogKicksOncePerSetAndExpiresOtherwise) {
  Boot(BoardConfig::FourInput());
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  WriteULongRelease(&device_->m_nWatchdogControl, 0x80000001);  // application-driven: this set is one kick
  // This is 100 s after the single kick, inside the 180 s allowance, so the card must not have
  // reset yet.
  RunFor(100LL * 10'000'000);
  EXPECT_TRUE(card_->BoardResets().empty());
  RunFor(100LL * 10'000'000);  // 200 s without a kick, 180 s allowed
  EXPECT_EQ(card_->BoardResets().size(), 1u);
  TW5864_HwUninitialize(device_);
}

TEST_F(HwInitializeTest, ACardThatIsNotATW5864StillStartsTheServiceThread) {
  Boot(BoardConfig::FourInput());
  // Changing the identity after Boot makes initialisation fail, but the thread is still started,
  // so the test still uninitialises.
  device_->m_pPciIdentity->DeviceId = 0x1234;
  EXPECT_EQ(TW5864_HwInitialize(device_), STATUS_UNSUCCESSFUL);
  EXPECT_NE(device_->m_pServiceThread, nullptr);
  TW5864_HwUninitialize(device_);
}

TEST_F(HwInitializeTest, PictureControlsApplyOnlyPendingValuesOfTheInternalInputs) {
  Boot(BoardConfig::FourInput());
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  // Bit 27 marks a value as waiting to be applied. Only values that carry it reach the chip, and
  // the mark is removed once they do.
  constexpr ULONG kPending = 1u << 27;
  device_->m_nAnalogVideoProcAmpHueProperty[1] = kPending | 0x10;  // 0x10 - 128 wraps to 0x90
  device_->m_nAnalogVideoProcAmpSaturationProperty[1] = kPending | 0x77;
  device_->m_nAnalogVideoProcAmpSharpnessProperty[1] = kPending | 0xF0;
  device_->m_nAnalogVideoProcAmpBrightnessProperty[1] = 0x33;  // not pending: left alone
  device_->m_nAnalogVideoProcAmpContrastProperty[5] = kPending | 0x44;  // no such input on this board
  // Read before the call, so the check below can show that the brightness register was not
  // rewritten.
  UCHAR brightnessBefore = card_->IndirectRegister(0x40 + 0x28);

  EXPECT_EQ(CDevice_ApplyPictureControls(device_), STATUS_SUCCESS);
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x1C), 0x90);
  // Saturation is expected in two registers, 0x40 + 0x2C and 0x40 + 0x30, and both take 0x77.
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x2C), 0x77);
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x30), 0x77);
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x20), 0x1F);
  EXPECT_EQ(card_->IndirectRegister(0x40 + 0x28), brightnessBefore);
  EXPECT_EQ(device_->m_nAnalogVideoProcAmpHueProperty[1], 0x10u) << "pending marks cleared";
  EXPECT_EQ(device_->m_nAnalogVideoProcAmpContrastProperty[5], kPending | 0x44) << "stored, never applied";
  EXPECT_NE(device_->m_pServiceThread, nullptr) << "the service thread runs again";
  TW5864_HwUninitialize(device_);
}

TEST_F(HwInitializeTest, AudioGainSetsOneInputOrAll) {
  Boot(BoardConfig::FourInput());
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);
  // By these cases, the high byte picks the input (0xFF means every input) and the gain sits in
  // the upper nibble of the low byte. Gain 8 for all inputs puts 8 in both nibbles of 0x180 and
  // 0x184, giving 0x88.
  EXPECT_EQ(CDevice_SetAudioGain(device_, 0xFF80), STATUS_SUCCESS);
  EXPECT_EQ(card_->IndirectRegister(0x180), 0x88);
  EXPECT_EQ(card_->IndirectRegister(0x184), 0x88);
  EXPECT_EQ(CDevice_SetAudioGain(device_, 0x0150), STATUS_SUCCESS);
  EXPECT_EQ(card_->IndirectRegister(0x180), 0x58) << "input 1's half takes gain 5";
  EXPECT_EQ(card_->IndirectRegister(0x184), 0x88);
  EXPECT_EQ(CDevice_SetAudioGain(device_, 0x0930), STATUS_SUCCESS);  // input 9: nothing
  EXPECT_EQ(card_->IndirectRegister(0x180), 0x58);
  EXPECT_NE(device_->m_pServiceThread, nullptr);
  TW5864_HwUninitialize(device_);
}

}  // namespace
