// TW5864_RenderOsd against a started card model: what reaches the card's DDR, when, and how the
// memory-write engine is driven.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/driver/pipeline/osd/osd_test_support.h"

namespace osd_testing {
namespace {

using sim::tw5864::DecodedStep;
using sim::tw5864::StepKind;

using Words = std::vector<std::uint32_t>;
// How an undrawn line reads: with three zero words LineStrips finds it not shown and ShownText
// gives "<no line>".
const Words kNoLine = {0, 0, 0};

TEST_F(OsdCardTest, ClockLineShowsLocalTimeInBothStreamsAndAdvancesWithTheSecond) {
  ASSERT_LT(clock().Now(), sim::kTicksPerSecond) << "still in the boot second";
  EXPECT_EQ(Render(2), 1u);

  // 19 characters: K = 15 (main, 2 strip pairs) and 8 (secondary, 1); band 3 + 16 x 2.
  EXPECT_EQ(Descriptor(2, 0, kOsdPassMain), (Words{0x80238081, 0x23000000, 0}));
  EXPECT_EQ(Descriptor(2, 0, kOsdPassSecondary), (Words{0x8001C081, 0x23000000, 0x10000000}));
  EXPECT_EQ(ShownText(2, 0, kOsdPassMain), "2019-07-23 14:05:09");
  EXPECT_EQ(ShownText(2, 0, kOsdPassSecondary), "2019-07-23 14:05:09");
  const Strips main = LineStrips(2, 0, kOsdPassMain);
  // Two strip pairs give four strips, and the large font fills only three of them (3 × 8 rows).
  EXPECT_TRUE(std::all_of(main[3].begin(), main[3].end(), [](std::uint8_t b) { return b == 0; }))
      << "the fourth strip is the gap to the next line";
  EXPECT_EQ(Descriptor(3, 0, kOsdPassMain), kNoLine) << "only the input asked for";

  // The card's memory-write counter measures whether anything was drawn; it is unchanged while the
  // shown second is the same.
  const std::uint64_t writes = MemoryWrites();
  Render(2);
  EXPECT_EQ(MemoryWrites(), writes) << "the same second is not drawn again";

  // One simulated second later the clock text is :10 and is drawn again on both passes.
  RunFor(sim::kTicksPerSecond);
  Render(2);
  EXPECT_EQ(ShownText(2, 0, kOsdPassMain), "2019-07-23 14:05:10");
  EXPECT_EQ(ShownText(2, 0, kOsdPassSecondary), "2019-07-23 14:05:10");
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(OsdCardTest, ChangedLinesAreRenderedOnceAndSpacesRemoveThem) {
  SetLine(1, 0, "CAM 1");
  SetLine(1, 4, "Hello, world");
  Render(1);
  // Rendering clears each line's update flag.
  EXPECT_EQ(device_->m_nOsdUpdate[1][0], 0u);
  EXPECT_EQ(device_->m_nOsdUpdate[1][4], 0u);
  EXPECT_EQ(ShownText(1, 0, kOsdPassMain), "CAM 1") << "text on line 0 replaces the clock";
  EXPECT_EQ(ShownText(1, 0, kOsdPassSecondary), "CAM 1");
  // 12 characters on line 4: K = 9 and 5, band 4 + 9 + 16, top 2 x 4 + 1 and 4 + 1.
  EXPECT_EQ(Descriptor(1, 4, kOsdPassMain), (Words{0x80220481, 0x1D000000, 0}));
  EXPECT_EQ(Descriptor(1, 4, kOsdPassSecondary), (Words{0x80010281, 0x1D000000, 0x10000000}));
  EXPECT_EQ(ShownText(1, 4, kOsdPassMain), "Hello, world");
  EXPECT_EQ(ShownText(1, 4, kOsdPassSecondary), "Hello, world");

  const std::uint64_t writes = MemoryWrites();
  RunFor(sim::kTicksPerSecond);
  Render(1);
  EXPECT_EQ(MemoryWrites(), writes) << "nothing changed, and line 0 has text of its own";

  // A line of only spaces removes the line from both passes.
  SetLine(1, 4, "   ");
  Render(1);
  EXPECT_EQ(Descriptor(1, 4, kOsdPassMain), kNoLine);
  EXPECT_EQ(Descriptor(1, 4, kOsdPassSecondary), kNoLine);
  EXPECT_EQ(MemoryWrites(), writes) << "a line is removed through the DDR window";
  EXPECT_EQ(ShownText(1, 0, kOsdPassMain), "CAM 1");

  SetLine(1, 0, "");
  Render(1);
  EXPECT_EQ(ShownText(1, 0, kOsdPassMain), "2019-07-23 14:05:10") << "without text line 0 shows the clock again";
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(OsdCardTest, LinesLongerThanThePictureAreCutOffAtTheScratchEdge) {
  // kOsdLineBytes − 1 characters, the longest text SetLine keeps with its terminator.
  const std::string text(kOsdLineBytes - 1, 'W');
  SetLine(0, 6, text.c_str());
  Render(0);
  // 44 blocks of 16 bytes fill the scratch's four strips: 58 whole characters.
  EXPECT_EQ(Descriptor(0, 6, kOsdPassMain)[0] >> 14 & 0x7F, 43u);
  EXPECT_EQ(ShownText(0, 6, kOsdPassMain), text.substr(0, 58));
  EXPECT_EQ(ShownText(0, 6, kOsdPassSecondary), text);
}

// Large two-byte glyphs of the main stream (one cell of 3 strips x 24 bytes at x).
std::vector<std::uint8_t> WideCell(const Strips& strips, std::size_t x) {
  std::vector<std::uint8_t> cell;
  // Concatenates 24 bytes from each of the first three strips at column x, the layout compared
  // with a large wide glyph.
  for (std::size_t s = 0; s < 3; ++s) cell.insert(cell.end(), &strips[s][x], &strips[s][x] + 24);
  return cell;
}
std::vector<std::uint8_t> LargeWide(ULONG index) {
  const UCHAR* glyph = TW5864_OsdLargeWideGlyph(index);
  return {glyph, glyph + kOsdLargeWideGlyphBytes};
}

TEST_F(OsdCardTest, WeekdayCharactersUseTheLargeTwoByteGlyphsAndOthersReuseTheLastOneOfTheRender) {
  device_->m_nCustomOsdTextEnableProperty = 0;
  // Both characters are in the weekday table, as indices 7 and 8.
  SetLine(0, 0, "\xD0\xC7\xC6\xDA");  // star, period: "week"
  SetLine(0, 1, "\xB0\xA1");          // a character outside the weekday table
  Render(0);
  EXPECT_EQ(WideCell(LineStrips(0, 0, kOsdPassMain), 0), LargeWide(7));
  EXPECT_EQ(WideCell(LineStrips(0, 0, kOsdPassMain), 24), LargeWide(8));
  EXPECT_EQ(WideCell(LineStrips(0, 1, kOsdPassMain), 0), LargeWide(8)) << "the index found last in this render";

  const Strips small = LineStrips(0, 0, kOsdPassSecondary);
  const UCHAR* star = TW5864_OsdSmallWideGlyph(0xD0, 0xC7);
  // On the secondary pass the small wide glyph is split: its first 12 bytes go to strip 0 and the
  // next 12 to strip 1.
  EXPECT_TRUE(std::equal(star, star + 12, small[0].begin()));
  EXPECT_TRUE(std::equal(star + 12, star + 24, small[1].begin()));
  const Strips blank = LineStrips(0, 1, kOsdPassSecondary);
  EXPECT_TRUE(std::all_of(blank[0].begin(), blank[0].end(), [](std::uint8_t b) { return b == 0; }));

  SetLine(0, 1, "\xB0\xA1");
  Render(0);
  EXPECT_EQ(WideCell(LineStrips(0, 1, kOsdPassMain), 0), LargeWide(0)) << "a new render starts from index 0";
}

// Keeps only accesses to the page register 0x0030 and to the window at 0x80000 and above, where
// the engine and its staging area sit.
bool IsEngineOrPage(const DecodedStep& step) { return step.address == 0x0030 || step.address >= 0x80000; }

struct ExpectedStep {
  StepKind kind;
  std::uint32_t address;
  std::uint32_t value;  // writes; reads: the last value read
  std::uint32_t count;  // reads
};

TEST_F(OsdCardTest, MemoryWriteEngineProtocolForADescriptorAndABlock) {
  device_->m_nCustomOsdTextEnableProperty = 0;
  SetLine(0, 5, "A");
  const std::uint32_t page = card_->PeekRegister(0x0030);
  card_->ClearRecord();
  Render(0);
  std::vector<DecodedStep> steps;
  for (const DecodedStep& step : card_->Steps()) {
    if (IsEngineOrPage(step)) steps.push_back(step);
  }
  // Descriptor of line 5, input 0 at 0x47F03C (window page 8); band 14; first block at 0xE0000.
  const std::vector<ExpectedStep> expected = {
      {StepKind::kRead, 0x0030, page, 1},
      {StepKind::kWrite, 0x0030, page | 0x8000, 1},
      {StepKind::kRead, 0x80000, 0, 1},
      {StepKind::kWrite, 0x0030, 0x8008, 1},
      {StepKind::kWrite, 0x80008, 0, 1},
      {StepKind::kWrite, 0x84000, 0x80200581, 1},
      {StepKind::kWrite, 0x84004, 0x0E000000, 1},
      {StepKind::kWrite, 0x84008, 0, 1},
      {StepKind::kWrite, 0x80004, 0x47F03C, 1},
      {StepKind::kRead, 0x80000, 0, 1},
      {StepKind::kWrite, 0x80000, 0x3000C, 1},
      {StepKind::kRead, 0x80000, 0x0100000C, 3},  // busy until the model's settle reads pass
      {StepKind::kWrite, 0x80000, 0x0100000C, 1},
      {StepKind::kRead, 0x0030, 0x8008, 1},
      {StepKind::kWrite, 0x0030, 0x8008, 1},
      {StepKind::kRead, 0x80000, 0, 1},
      {StepKind::kWrite, 0x0030, 0x8001, 1},
      {StepKind::kWrite, 0x80008, 0, 1},
  };
  ASSERT_GE(steps.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i << ": " << sim::tw5864::Describe(steps[i]));
    EXPECT_EQ(steps[i].kind, expected[i].kind);
    EXPECT_EQ(steps[i].address, expected[i].address);
    EXPECT_EQ(steps[i].value, expected[i].value);
    EXPECT_EQ(steps[i].count, expected[i].count);
  }
  // The first engine start after the descriptor's sequence is the first block's write.
  const auto block_start = std::find_if(steps.begin() + expected.size(), steps.end(), [](const DecodedStep& s) {
    return s.kind == StepKind::kWrite && s.address == 0x80000;
  });
  ASSERT_NE(block_start, steps.end());
  // The low bits of the start value carry the byte count: 0x20 here, against 0xC for the 12-byte
  // descriptor.
  EXPECT_EQ(block_start->value, 0x30020u) << "a 32-byte write";
  EXPECT_EQ((block_start - 2)->address, 0x80004u) << "then the OR's read of the control register";
  EXPECT_EQ((block_start - 2)->value, 0xE0000u);
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(OsdCardTest, AnEngineThatNeverFinishesCostsBoundedPollsAndNothingElse) {
  card_->SetEngineStall(sim::tw5864::Engine::kMemoryWrite, sim::tw5864::FaultMode::kPersistent);
  device_->m_nCustomOsdTextEnableProperty = 0;
  SetLine(0, 2, "Hi");
  card_->ClearRecord();
  // With the engine stalled the render still returns 1 and clears the line's update flag, so the
  // line is not retried on every render.
  EXPECT_EQ(Render(0), 1u);
  EXPECT_EQ(device_->m_nOsdUpdate[0][2], 0u);

  std::size_t polls = 0;
  std::size_t starts = 0;
  for (const sim::tw5864::RegisterAccess& access : card_->Accesses()) {
    // Only the engine's control register at 0x80000 is counted: reads are polls, writes are
    // starts.
    if (access.offset != 0x80000) continue;
    if (access.direction == sim::tw5864::Direction::kRead) ++polls;
    if (access.direction == sim::tw5864::Direction::kWrite) ++starts;
  }
  // Seven writes (main: descriptor + 2 x 2 blocks; secondary: descriptor + 1 block). The first
  // starts, then waits 1000 polls for its completion; the six others give up after 1000 polls of
  // the busy bit without touching the engine.
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(polls, 1u + 1u + 1000u + 6u * 1000u);
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

}  // namespace
// Boots nine seconds earlier, so the first render falls in second 0 of a minute.
class OsdOnTheMinuteTest : public OsdCardTest {
 protected:
  sim::MachineConfig MachineConfig() override {
    sim::MachineConfig config = OsdCardTest::MachineConfig();
    config.boot_system_time -= 9 * sim::kTicksPerSecond;  // 14:05:00
    return config;
  }
};

TEST_F(OsdOnTheMinuteTest, ClockLineIsDrawnInTheFirstSecondOfAMinute) {
  ASSERT_LT(clock().Now(), sim::kTicksPerSecond);
  Render(2);
  // A time on the minute, seconds 00, is drawn like any other second.
  EXPECT_EQ(ShownText(2, 0, kOsdPassMain), "2019-07-23 14:05:00");
  EXPECT_EQ(ShownText(2, 0, kOsdPassSecondary), "2019-07-23 14:05:00");
}

TEST_F(OsdCardTest, AfterSleepEveryShownLineIsDrawnAgain) {
  SetLine(1, 2, "HELLO");
  Render(1);
  ASSERT_EQ(ShownText(1, 2, kOsdPassMain), "HELLO");
  // Power down and up again: the chip's memory is cleared, but the driver's update flags still say
  // the lines are drawn.
  ASSERT_EQ(TW5864_HwUninitialize(device_), STATUS_SUCCESS);
  ASSERT_EQ(TW5864_HwInitialize(device_), STATUS_SUCCESS);  // clears the lines in the chip's memory
  ASSERT_NE(ShownText(1, 2, kOsdPassMain), "HELLO");
  // Invalidation marks every shown line for redrawing, so the next render puts back both the text
  // and the 19-character clock.
  TW5864_InvalidateOsd(device_);
  Render(1);
  EXPECT_EQ(ShownText(1, 2, kOsdPassMain), "HELLO");
  EXPECT_EQ(ShownText(1, 0, kOsdPassMain).size(), 19u) << "the clock line is back too";
}

}  // namespace osd_testing
