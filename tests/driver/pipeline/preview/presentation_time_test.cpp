// The presentation-time generator: first buffer, steady steps, drift, the unknown length and
// times that would not advance.
#include "driver/pipeline/preview/presentation_time.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// An all-ones length takes the clock time and resets the drift counter.
constexpr ULONG kUnknownLength = 0xFFFFFFFF;

struct StepCase {
  const char* Name;
  PresentationTiming Before;
  FrameStep Step;
  LONGLONG ClockTime;
  ULONG Length;
  LONGLONG ExpectedTime;
  ULONG ExpectedDrift;

  friend void PrintTo(const StepCase& c, std::ostream* os) { *os << c.Name; }
};

// Timing as if a buffer had been stamped at previous, with the given drift counter and fraction
// accumulator.
PresentationTiming Running(LONGLONG previous, ULONG drift = 0, ULONGLONG accumulator = 0) {
  return PresentationTiming{previous, previous, accumulator, drift, 0, 0};
}

// Rates are in thousandths of a frame per second: 25000 gives 10,000,000 / 25 = 400,000 units per
// frame, and 29970 gives 333,667.
const FrameStep k25 = TW5864_FrameStepForRate(25000);  // 400000 exactly
const FrameStep k2997 = TW5864_FrameStepForRate(29970);

class PresentationTimeStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(PresentationTimeStepTest, GivesTheExpectedTime) {
  const StepCase& c = GetParam();
  PresentationTiming timing = c.Before;
  const PresentationStamp stamp = TW5864_NextPresentationTime(timing, c.ClockTime, c.Step, c.Length,
                                                              kPreviewPresentationRules);
  EXPECT_EQ(timing.LastPresentationTime, c.ExpectedTime);
  // The stamp clears the two low bits of the kept time, so 1,000,003 becomes 1,000,000.
  EXPECT_EQ(stamp.Time, c.ExpectedTime & ~3LL);
  EXPECT_EQ(stamp.Duration, c.Step.Step);
  EXPECT_EQ(timing.DriftCounter, c.ExpectedDrift);
  EXPECT_EQ(timing.LastClockTime, c.ClockTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresentationTimeStepTest,
    testing::Values(
        StepCase{"FirstBufferTakesTheClock", PresentationTiming{}, k25, 1'000'003, 0, 1'000'003, 0},
        StepCase{"SteadyStep", Running(5'000'000), k25, 5'400'000, 0, 5'400'000, 0},
        StepCase{"SmallDriftIsCounted", Running(5'000'000, 3), k25, 5'650'000, 0, 5'400'000, 4},
        StepCase{"HundredthDriftSnapsToTheClock", Running(5'000'000, 99, 123), k25, 5'650'000, 0, 5'650'000, 0},
        StepCase{"DriftOfExactly100msIsStillCounted", Running(5'000'000), k25, 6'400'000, 0, 5'400'000, 1},
        StepCase{"DriftBeyond100msSnaps", Running(5'000'000), k25, 6'400'001, 0, 6'400'001, 0},
        StepCase{"UnknownLengthTakesTheClock", Running(5'000'000, 2), k25, 5'401'000, kUnknownLength, 5'401'000, 0},
        StepCase{"ClockBehindTheLastTimeGivesOneMillisecondMore", Running(5'000'000), k25, 3'000'000, 0, 5'010'000,
                 0},
        StepCase{"NoStepTakesALaterClock", Running(5'000'000), FrameStep{0, 0}, 5'200'000, 0, 5'200'000, 0},
        StepCase{"AccumulatorCarriesOneUnit", Running(5'000'000, 0, 100'000'000 - 33'366), k2997, 5'333'668, 0,
                 5'333'668, 0}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.Name); });

// 29970 × 333,667 = 9,999,999,990, so each frame is 10/29970 of a unit longer than its integer
// step, and 3000 frames add 1.001 units.
TEST(PresentationTimeTest, NtscStepsKeepTheFractionOverAHundredSeconds) {
  EXPECT_EQ(k2997.Step, 333'667);
  PresentationTiming timing{};
  const LONGLONG start = 10'000'000;
  LONGLONG time = 0;
  for (LONGLONG n = 0; n <= 3000; ++n) {
    const LONGLONG exact = start + n * 10'000'000'000LL / 29970;  // the clock follows the true rate
    time = TW5864_NextPresentationTime(timing, exact, k2997, 0, kPreviewPresentationRules).Time;
    // The clock follows the exact rate, so prediction and clock never part far enough to count
    // drift.
    ASSERT_EQ(timing.DriftCounter, 0u) << n;
  }
  // 3000 frames of 333667.000333... units: one carried unit beyond 3000 integer steps.
  EXPECT_EQ(timing.LastPresentationTime, start + 3000 * 333'667 + 1);
  EXPECT_EQ(time, (start + 3000 * 333'667 + 1) & ~3LL);
}

TEST(PresentationTimeTest, FrameRateIsTheStandardsUntilADetectedRateIsTrusted) {
  PresentationTiming timing{};
  // Mask 0x1 gives 29.97 and 0x10 gives 25 frames per second.
  EXPECT_EQ(TW5864_PresentationFrameRate(timing, 0x1), 29970u);
  EXPECT_EQ(TW5864_PresentationFrameRate(timing, 0x10), 25000u);
  timing.DetectedRate = 15000;
  timing.RateConfidence = 1;
  EXPECT_EQ(TW5864_PresentationFrameRate(timing, 0x1), 29970u);
  // Confidence 1 leaves the standard's rate, while 4 uses the detected one. That call raises the
  // confidence to 5, and at 5 it stays.
  timing.RateConfidence = 4;
  EXPECT_EQ(TW5864_PresentationFrameRate(timing, 0x1), 15000u);
  EXPECT_EQ(timing.RateConfidence, 5u);
  EXPECT_EQ(TW5864_PresentationFrameRate(timing, 0x1), 15000u);
  EXPECT_EQ(timing.RateConfidence, 5u);
}

}  // namespace
