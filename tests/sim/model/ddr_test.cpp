// The DDR window with its size probe, the table-load view and the memory-write engine.

#include <gtest/gtest.h>

#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/driver_steps.h"

namespace sim::tw5864::testing {
namespace {

// Runs once per DDR size in megabytes that the instantiation below supplies, 256 and 512, so one
// body covers both outcomes of the probe.
class DdrTest : public CardTest, public ::testing::WithParamInterface<std::uint32_t> {};

// The driver's probe: wide columns programmed, page 0, two patterns, read back word 0.
TEST_P(DdrTest, SizeProbeTellsTheBoardsMemory) {
  BoardConfig config;
  config.ddr_megabytes = GetParam();
  Plug(config);
  Write(0xA01C, 5);
  Write(reg::kDdrPage, 0);
  // The two patterns are 0x400 bytes apart, so the read-back at word 0 shows whether the second
  // write landed on the first: the second pattern there means 256 MB, anything else means 512 MB.
  Write(0x80000, 0x53B927A6);
  Write(0x80400, 0xC6A37E4B);
  RunFor(20 * kTicksPerMillisecond);
  const std::uint32_t probe = Read(0x80000);
  EXPECT_EQ(probe == 0xC6A37E4B ? 256u : 512u, GetParam());
  // After the probe the driver clears the column bits: no aliasing any more.
  Write(0xA01C, Read(0xA01C) & ~3u);
  // With the column bits cleared, 0x80000 and 0x80400 are separate words, so each must keep its
  // own value.
  Write(0x80000, 1);
  Write(0x80400, 2);
  EXPECT_EQ(Read(0x80000), 1u);
  EXPECT_EQ(Read(0x80400), 2u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DdrTest, ::testing::Values(256u, 512u));

TEST_F(CardTest, WindowPagesReachDdrByteAddresses) {
  Plug();
  // Worked address: 0x47F000 + 0x180 + 0x18 = 0x47F198, so the page written below is 0x47F198 >>
  // 19 = 8 and the window offset is 0x47F198 & 0x7FFFF = 0x7F198 (512 KiB pages).
  const std::uint64_t address = 0x47F000 + 0x80 * 3 + 12 * 2;  // an OSD descriptor slot
  Write(reg::kDdrPage, static_cast<std::uint32_t>(address >> 19));
  Write(reg::kDdrWindow + static_cast<std::uint32_t>(address & 0x7FFFF), 0xCAFEF00D);
  EXPECT_EQ(card_->DdrWord(address), 0xCAFEF00Du);
  Write(reg::kDdrPage, 0);
  // Page 0 selects a different DDR region, so the same window offset reads that region's untouched
  // zero instead of the value written on page 8.
  EXPECT_EQ(Read(reg::kDdrWindow + static_cast<std::uint32_t>(address & 0x7FFFF)), 0u) << "another page";
}

TEST_F(CardTest, TableLoadViewStoresTheSelectedTable) {
  Plug();
  // Bit 0x80 of the page register together with table select 2 steers the writes into table 2; the
  // test clears both afterwards, removing only bit 0x80 from the page register.
  Write(reg::kDdrPage, 0x80);
  Write(reg::kTableSelect, 2);
  // The largest value is 2047 * 7 = 14329, below 0xFFFF, so the mask never clips and every entry
  // is distinct.
  for (std::uint32_t i = 0; i < 2048; ++i) Write(reg::kTableLoadFirst + 4 * i, (i * 7) & 0xFFFF);
  Write(reg::kTableSelect, 0);
  Write(reg::kDdrPage, Read(reg::kDdrPage) & ~0x80u);
  const std::vector<std::uint32_t> table = card_->LoadedTable(2);
  ASSERT_EQ(table.size(), 2048u);
  EXPECT_EQ(table[0], 0u);
  EXPECT_EQ(table[2047], (2047u * 7) & 0xFFFF);
  // DDR at 0x2000 must still read zero after 2048 table writes.
  EXPECT_EQ(card_->DdrWord(0x2000), 0u) << "the view does not write DDR";
}

// The on-screen display's writes: a 12-byte descriptor and a 32-byte bitmap block.
TEST_F(CardTest, MemoryWriteEngineWritesTwelveAndThirtyTwoBytesIntoDdr) {
  Plug();
  DriverSteps driver({[this](std::uint32_t o) { return Read(o); },
                      [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }});
  struct Job {
    std::uint32_t address;
    std::vector<std::uint32_t> words;
    std::uint32_t command;
  };
  // The low bits of each command match the byte count: 0x0C = 12 bytes for three words, 0x20 = 32
  // for eight. The second address is ((24 << 7) | 2) << 6 = 0x30080, which lies on page 0.
  const std::vector<Job> jobs{{0x47F000 + 12, {0x80D0C101, 0x03000000, 0}, 0x3000C},
                              {((((3 * 8) << 7) | 2) << 6), {1, 2, 3, 4, 5, 6, 7, 8}, 0x30020}};
  for (const Job& job : jobs) {
    // With 0x8000 set in the page register, the loop waits for bit 31 of the control register to
    // clear before it programs the next job.
    Write(reg::kDdrPage, Read(reg::kDdrPage) | 0x8000);
    ASSERT_TRUE(driver.Poll(reg::kMemoryWriteControl, 0x80000000u, 0));
    // Keeps 0x8000 set while loading the page of the target address.
    Write(reg::kDdrPage, (job.address >> 19) | 0x8000);
    Write(reg::kMemoryWriteExtra, 0);
    for (std::size_t i = 0; i < job.words.size(); ++i) Write(reg::kMemoryWriteDataFirst + 4 * i, job.words[i]);
    Write(reg::kMemoryWriteAddress, job.address);
    Write(reg::kMemoryWriteControl, Read(reg::kMemoryWriteControl) | job.command);
    // Bit 24 is the done bit; writing it back acknowledges, and afterwards both bit 31 and bit 24
    // must read clear.
    ASSERT_TRUE(driver.Poll(reg::kMemoryWriteControl, 0x01000000u, 0x01000000u));
    Write(reg::kMemoryWriteControl, Read(reg::kMemoryWriteControl) | 0x01000000u);
    EXPECT_EQ(Read(reg::kMemoryWriteControl) & 0x81000000u, 0u) << "acknowledged, idle";
    for (std::size_t i = 0; i < job.words.size(); ++i) EXPECT_EQ(card_->DdrWord(job.address + 4 * i), job.words[i]);
  }
  // The first job covered 0x47F00C to 0x47F017, so 0x47F018 is the first byte past it.
  EXPECT_EQ(card_->DdrWord(0x47F000 + 24), 0u) << "nothing past 12 bytes";
  // One count per job.
  EXPECT_EQ(card_->counters().memory_writes.load(), 2u);
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

}  // namespace
}  // namespace sim::tw5864::testing
