// Interrupt status, enable and acknowledge as the interrupt routine uses them, the periodic tick,
// and polled bits that settle by reads.

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// Adds to the card fixture a helper that starts audio capture the way the driver does, so tests
// can raise audio completions on chosen inputs.
class InterruptTest : public CardTest {
 protected:
  // Audio blocks for the given inputs into fresh host memory, interrupts enabled.
  void StartAudio(std::uint32_t inputs) {
    // 16 blocks of 512 bytes: input k gets a 1024-byte stretch, with block A at its start and
    // block B 512 bytes in. For k = 3 that is offsets 3072 and 3584.
    HostBuffer& blocks = Allocate(16 * 512);
    for (std::uint32_t k = 0; k < 8; ++k) {
      // Block registers of consecutive inputs are 8 bytes apart, so input k's A register is
      // kAudioBlockA + 8k.
      Write(reg::kAudioBlockA + 8 * k, blocks.physical() + 1024 * k);
      Write(reg::kAudioBlockB + 8 * k, blocks.physical() + 1024 * k + 512);
    }
    Write(reg::kAudioControl1, 6);
    Write(reg::kAudioControl2, 0x800CFFFF);
    // The enable comes last, after every block address and both controls are in place. Its bit k
    // selects input k.
    Write(reg::kAudioEnable, inputs);
  }
};

TEST_F(InterruptTest, SecondPendingAudioInputKeepsTheLineUpAfterTheFirstIsAcknowledged) {
  Plug();
  Write(reg::kInterruptEnable, 0xFF37);  // everything the driver uses but the tick
  StartAudio((1u << 2) | (1u << 5));
  // Waiting for input 5 is enough here. The next checks show both completion bits set, input k at
  // bit 16 + k: 1 << 18 for input 2 and 1 << 21 for input 5.
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[5].load() == 1; }));
  EXPECT_TRUE(card_->InterruptAsserted());
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x100, 0x100u);
  EXPECT_EQ(Read(reg::kCompletion), (1u << 18) | (1u << 21));

  // The routine acknowledges the class and the lowest input only.
  Write(reg::kInterruptStatus, 0x100);
  // Completion bits clear when written back: afterwards bit 18 is gone and bit 21 stays.
  Write(reg::kCompletion, 1u << 18);
  // The acknowledge register is indexed 9 + input, so input 2 is 1 << 11.
  Write(reg::kCompletionAck, 1u << (2 + 9));
  EXPECT_TRUE(card_->InterruptAsserted()) << "input 5 still pending";
  // Although 0x100 was written to status above, the class bit reads set again while bit 21 is
  // still pending.
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x100, 0x100u);
  EXPECT_EQ(Read(reg::kCompletion), 1u << 21) << "0x8814 does not clear completion bits";

  Write(reg::kInterruptStatus, 0x100);
  Write(reg::kCompletion, 1u << 21);
  // No acknowledge-register write is made for input 5, yet the line drops once status and the last
  // completion bit are cleared.
  EXPECT_FALSE(card_->InterruptAsserted());
  EXPECT_EQ(Read(reg::kInterruptStatus) & 0x100, 0u);
}

// The tick sets its status bit whatever the enable holds; only the enable decides whether it
// raises the line.
TEST_F(InterruptTest, EnableMaskGatesTheLineAndTheTickIsMaskedBy0xFF37) {
  Plug();
  ASSERT_TRUE(RunUntil([&] { return card_->counters().ticks.load() >= 1; }));
  // The status is exactly kStatusTick, so nothing else is pending right after plug.
  EXPECT_EQ(Read(reg::kInterruptStatus), reg::kStatusTick) << "status shows the tick without enable";
  EXPECT_FALSE(card_->InterruptAsserted());
  // 0xFF77 adds only bit 0x40 to 0xFF37, and that bit alone turns the pending tick into a raised
  // line.
  Write(reg::kInterruptEnable, 0xFF37);
  EXPECT_FALSE(card_->InterruptAsserted());
  Write(reg::kInterruptEnable, 0xFF77);
  EXPECT_TRUE(card_->InterruptAsserted());
  // Writing the status bit back drops the line even with the tick still enabled.
  Write(reg::kInterruptStatus, reg::kStatusTick);
  EXPECT_FALSE(card_->InterruptAsserted());
  Write(reg::kInterruptEnable, 0);
}

// The routine of the driver's interrupt service, one class per call, on the line's delivery thread.
TEST_F(InterruptTest, DeliveredInterruptsServeOneClassPerCallUntilNothingIsPending) {
  Plug();
  // 0x20100 is class 0x100 for input 2, and 0x50100 is the same class for input 5.
  std::vector<std::uint32_t> served;  // class | (input << 16)
  std::atomic<int> calls{0};
  card_->interrupt_line().Connect(
      [&]() -> bool {
        const std::uint32_t status = Read(reg::kInterruptStatus);
        // A zero or all-ones status is not claimed: the routine returns false and acknowledges
        // nothing.
        if (status == 0 || status == 0xFFFFFFFF) return false;
        Write(reg::kInterruptEnable, 0xFF37);
        if (status & 0x100) {
          Write(reg::kInterruptStatus, 0x100);
          // Only completion bits 16 to 31 are examined; bit i of high is input i.
          const std::uint32_t high = Read(reg::kCompletion) >> 16;
          for (int i = 0; i < 16; ++i) {
            if (high & (1u << i)) {
              Write(reg::kCompletion, 1u << (i + 16));
              Write(reg::kCompletionAck, 1u << (i + 9));
              served.push_back(0x100 | (static_cast<std::uint32_t>(i) << 16));
              // The break serves just the lowest pending input. The next one stays pending, keeps
              // the line up, and comes back as a further call.
              break;
            }
          }
        } else if (status & 0x40) {
          Write(reg::kInterruptStatus, 0x40);
        } else {
          Write(reg::kInterruptStatus, status);
        }
        calls.fetch_add(1);
        return true;
      },
      /*latched=*/false);
  Write(reg::kInterruptEnable, 0xFF37);
  StartAudio((1u << 2) | (1u << 5));
  // Two blocks of input 5 mean inputs 2 and 5 each completed twice, served 2, 5, 2, 5 in four
  // calls.
  ASSERT_TRUE(RunUntil([&] { return card_->counters().audio_blocks[5].load() == 2; }));
  // One more millisecond lets the line deliver anything still due, so the count below also shows
  // no extra call.
  RunFor(kTicksPerMillisecond);
  card_->interrupt_line().Disconnect();
  EXPECT_EQ(served, (std::vector<std::uint32_t>{0x20100, 0x50100, 0x20100, 0x50100}));
  // Four calls match four served entries, so no call came for the tick, which 0xFF37 keeps masked.
  EXPECT_EQ(calls.load(), 4);
  EXPECT_FALSE(card_->InterruptAsserted());
}

// Accepted ticks per second for a line standard: 59 to 60 for 525 lines, exactly 50 for 625.
struct TickCase {
  LineStandard standard;
  int ticks_per_second_min;
  int ticks_per_second_max;
};

class TickTest : public InterruptTest, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickTest, PeriodicTickComesAtTheFieldRate) {
  Plug(BoardConfig::FourInput(GetParam().standard));
  // Start the count between two ticks: a tick due at the very instant of the read may or may not
  // have run yet.
  RunFor(kTicksPerSecond / 2 + kTicksPerMillisecond);
  const std::uint64_t start = card_->counters().ticks.load();
  RunFor(10 * kTicksPerSecond);
  const std::uint64_t ticks = card_->counters().ticks.load() - start;
  // Over 10 seconds that is 590 to 600 ticks for 525 lines and exactly 500 for 625.
  EXPECT_GE(ticks, 10u * GetParam().ticks_per_second_min);
  EXPECT_LE(ticks, 10u * GetParam().ticks_per_second_max);
}

INSTANTIATE_TEST_SUITE_P(Standards, TickTest,
                         ::testing::Values(TickCase{LineStandard::k525, 59, 60}, TickCase{LineStandard::k625, 50, 50}));

// Reads until the polled bit settles, given the read that starts the operation.
struct PolledBit {
  const char* name;
  std::function<void(CardTest&, DriverSteps&)> start;
  std::uint32_t offset;
  std::uint32_t mask;
  std::uint32_t settled;
};

class SettleTest : public InterruptTest, public ::testing::WithParamInterface<int> {};

TEST_P(SettleTest, PolledBitsSettleAfterTheConfiguredNumberOfReads) {
  BoardConfig config;
  config.settle_reads = GetParam();
  Plug(config);
  DriverSteps driver({[this](std::uint32_t o) { return Read(o); },
                      [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
  // Indirect busy waits for bit 31 to clear. Serial done waits for bit 24 to set, and memory-write
  // done for bit 24 set with bit 31 clear. Preview status waits for the whole register to read
  // 0xF.
  const std::vector<PolledBit> bits{
      {"indirect busy", [](CardTest& t, DriverSteps&) { t.Write_(reg::kIndirectControl, 0x02000188); },
       reg::kIndirectControl, 0x80000000u, 0},
      {"serial done",
       [](CardTest& t, DriverSteps&) {
         // Both serial enables are written before the command; without them the command never
         // completes, as the ports test shows.
         t.Write_(reg::kSerialEnableA, 1);
         t.Write_(reg::kSerialEnableB, 1);
         t.Write_(reg::kSerialCommand, 0x01A10000);
       },
       reg::kSerialCommand, 0x01000000u, 0x01000000u},
      {"preview status", [](CardTest& t, DriverSteps&) { t.Write_(reg::kPreviewEnable, 0xF); }, reg::kPreviewStatus,
       0xFFFFFFFFu, 0xF},
      {"memory-write done",
       [](CardTest& t, DriverSteps&) {
         t.Write_(reg::kDdrPage, 0x8000);
         t.Write_(reg::kMemoryWriteControl, 0x3000C);
       },
       reg::kMemoryWriteControl, 0x81000000u, 0x01000000u},
  };
  for (const PolledBit& bit : bits) {
    bit.start(*this, driver);
    // reads counts the reads up to and including the one that settles. The cap of 100 ends the
    // loop on a bit that never settles, and the check below then fails.
    int reads = 1;
    while ((Read(bit.offset) & bit.mask) != bit.settled && reads < 100) ++reads;
    // With settle_reads 2, two reads still show the old value and the third settles, so reads is
    // 3. With 0, the first read already settles.
    EXPECT_EQ(reads, GetParam() + 1) << bit.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, SettleTest, ::testing::Values(0, 2, 7));

}  // namespace
}  // namespace sim::tw5864::testing
