// The named faults, one row each: what the driver sees and that the card recovers.

#include <gtest/gtest.h>

#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/card_programming.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

class FaultsTest : public CardTest {
 protected:
  // Each call builds a fresh DriverSteps bound to this fixture's Read and Write, so its last
  // serial value starts at 0.
  DriverSteps Driver() {
    return DriverSteps({[this](std::uint32_t o) { return Read(o); },
                        [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
  }
  // Input 0 previewed at 352 x 240 on every frame.
  void StartPreview() {
    // A single 704 * 576 * 2 byte buffer; the second preview address is its midpoint, 704 * 576
    // bytes in.
    HostBuffer& a = Allocate(704 * 576 * 2);
    Write(reg::kPreviewHalfWidth, 1);
    Write(reg::kPreviewScaleLow, 3);
    // The preview schedule places input 0 in slot 2 with a full mask, and inputs 1-3 in slots 4, 8
    // and 12.
    LoadSchedule([this](std::uint32_t o) { return Read(o); }, [this](std::uint32_t o, std::uint32_t v) { Write(o, v); },
                 reg::kPreviewHold, reg::kPreviewSlotInputs, reg::kPreviewMaskFirst, kFourInputPreviewSlots,
                 kFourInputPreviewMasks);
    Write(reg::kPreviewBufferFirst, a.physical());
    Write(reg::kPreviewBufferSecond, a.physical() + 704 * 576);
    Write(reg::kPreviewDmaEnable, 1);
    Write(reg::kPreviewEnable, 1);
  }
  std::uint64_t PreviewFrames() { return card_->counters().preview_frames[0].load(); }
};

TEST_F(FaultsTest, BusyIndirectPortTimesOutOnceOrForGood) {
  Plug();
  DriverSteps driver = Driver();
  card_->SetIndirectPortBusy(FaultMode::kOnce);
  EXPECT_EQ(driver.ReadIndirect(0x0180), std::nullopt) << "the driver's 3000 polls run out";
  // With kOnce only the first command sees a busy port; the next read returns the register's reset
  // value.
  EXPECT_EQ(driver.ReadIndirect(0x0180), reg::kAudioGainReset) << "a one-shot fault recovers";

  card_->SetIndirectPortBusy(FaultMode::kPersistent);
  // Under the persistent fault the first write still passes its idle check, but every later wait
  // times out.
  ASSERT_TRUE(driver.WriteIndirect(0x0180, 0x33)) << "the port was idle: the write goes out and is lost";
  EXPECT_FALSE(driver.WriteIndirect(0x0184, 0x33));
  EXPECT_EQ(driver.ReadIndirect(0x0184), std::nullopt);
  card_->SetIndirectPortBusy(FaultMode::kOff);
  EXPECT_EQ(driver.ReadIndirect(0x0180), reg::kAudioGainReset) << "the lost write never reached the register";
  ASSERT_TRUE(driver.WriteIndirect(0x0180, 0x33));
  EXPECT_EQ(driver.ReadIndirect(0x0180), 0x33);
}

TEST_F(FaultsTest, SilentSerialDeviceNeverSetsTheDoneBitAndReads0xFF) {
  Plug(BoardConfig::EightInput(0));
  DriverSteps driver = Driver();
  // The fault is set on 0xA0, and the read addressed to 0xA1 is affected by it, as the
  // expectations below show.
  card_->SetSerialDeviceSilent(0xA0, FaultMode::kPersistent);
  EXPECT_EQ(driver.SerialRead(0xA1, 0), std::nullopt);
  // The done bit stays clear and the low byte reads 0xFF.
  EXPECT_EQ(driver.last_serial_value() & 0x010000FFu, 0xFFu);
  EXPECT_TRUE(driver.SerialWrite(0x50, 0x01, 0x80)) << "the decoders still answer";
  card_->SetSerialDeviceSilent(0xA0, FaultMode::kOff);
  EXPECT_EQ(driver.SerialRead(0xA1, 0), 0xB8);
}

TEST_F(FaultsTest, StalledEnginesDeliverNothingUntilTheFaultClears) {
  Plug();
  StartPreview();
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 2; }));
  card_->SetEngineStall(Engine::kPreview, FaultMode::kPersistent);
  RunFor(kTicksPerSecond / 2);
  EXPECT_EQ(PreviewFrames(), 2u);
  card_->SetEngineStall(Engine::kPreview, FaultMode::kOnce);
  RunFor(kTicksPerSecond / 10);  // three frame periods: the first is lost
  // A one-shot stall over 100 ms, three frame periods, loses one frame, so two more arrive.
  EXPECT_EQ(PreviewFrames(), 4u);

  // A stalled H.264 picture never completes; the driver's next start abandons it.
  HostBuffer& common = Allocate(0x100000);
  Write(reg::kCommonBufferBase, common.physical());
  // 44 x 30 macroblocks, that is 704 x 480.
  Write(reg::kEncoderMacroblocks, (44 << 8) | 30);
  card_->SetEngineStall(Engine::kH264, FaultMode::kOnce);
  Write(reg::kEncoderStart, 0x8000);
  Write(reg::kEncoderStart, 0);
  RunFor(kTicksPerSecond);
  EXPECT_EQ(card_->counters().encodes_completed.load(), 0u);
  EXPECT_EQ(Read(reg::kInterruptStatus) & 2, 0u);
  // A second start pulse is needed for the card to complete a picture after the stalled one.
  Write(reg::kEncoderStart, 0x8000);
  Write(reg::kEncoderStart, 0);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().encodes_completed.load() == 1; }));
}

TEST_F(FaultsTest, CardThatReadsAllOnesDropsItsLineAndStopsDma) {
  Plug();
  StartPreview();
  Write(reg::kInterruptEnable, 0xFF77);
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 1; }));
  EXPECT_TRUE(card_->InterruptAsserted());
  card_->SetReadsAllOnes(true);
  EXPECT_FALSE(card_->InterruptAsserted());
  // While the card reads all ones, every register reads 0xFFFFFFFF and the interrupt line is low.
  EXPECT_EQ(Read(reg::kInterruptStatus), 0xFFFFFFFFu);
  // This write is lost, so preview is still enabled when the fault clears and frames resume.
  Write(reg::kPreviewEnable, 0);  // dropped
  RunFor(kTicksPerSecond / 2);
  EXPECT_EQ(PreviewFrames(), 1u);
  card_->SetReadsAllOnes(false);
  EXPECT_TRUE(card_->InterruptAsserted());
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 2; })) << "the write while gone never arrived";
}

TEST_F(FaultsTest, SurpriseRemovalFromTheBusLooksTheSame) {
  Plug();
  StartPreview();
  Write(reg::kInterruptEnable, 0xFF77);
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 1; }));
  machine().pci().Unplug(*card_);
  // The unplugged card reads back like the all-ones fault above.
  EXPECT_EQ(Read(reg::kInterruptStatus), 0xFFFFFFFFu) << "through the kernel's register access";
  RunFor(kTicksPerSecond / 10);
  EXPECT_FALSE(card_->InterruptAsserted());
  EXPECT_EQ(PreviewFrames(), 1u);
}

TEST_F(FaultsTest, SpuriousStatusBitsRaiseTheLine) {
  Plug();
  Write(reg::kInterruptEnable, 0xFFFF);
  // Clears every status bit first, so only bits raised afterwards are seen.
  Write(reg::kInterruptStatus, 0xFFFFFFFF);
  card_->SetSpuriousStatus(0x0801, FaultMode::kOnce);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().ticks.load() > 0; }));
  // The one-shot spurious bits 0x0801 appear together with 0x40, giving 0x0841.
  EXPECT_EQ(Read(reg::kInterruptStatus), 0x0841u);
  EXPECT_TRUE(card_->InterruptAsserted());
  Write(reg::kInterruptStatus, 0x0841);  // the routine writes unknown status back
  // Writing back all three bits is what drops the line.
  EXPECT_FALSE(card_->InterruptAsserted());
}

TEST_F(FaultsTest, PreviewOverflowRaisesStatus0x20UntilAcknowledged) {
  Plug();
  StartPreview();
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 1; }));
  card_->SetPreviewOverflow(FaultMode::kOnce);
  ASSERT_TRUE(RunUntil([&] { return card_->counters().preview_overflows.load() == 1; }));
  // Status bit 0x20 stays set, and preview frames stop until both the status write-back and the
  // overflow acknowledge are written.
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x20, 0x20u);
  RunFor(kTicksPerSecond / 5);
  EXPECT_EQ(PreviewFrames(), 1u) << "no frames until the driver acknowledges";
  Write(reg::kInterruptStatus, 0x20);
  Write(reg::kPreviewOverflowAck, 1);
  ASSERT_TRUE(RunUntil([&] { return PreviewFrames() == 2; }));
}

}  // namespace
}  // namespace sim::tw5864::testing
