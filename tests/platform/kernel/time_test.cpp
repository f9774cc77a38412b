/*
 * Checks the kernel time routines against a simulated machine clock. The fixture gives the machine
 * its boot time and time-zone bias, and the tests read system, local and performance-counter time
 * after simulated delays. They also round-trip calendar fields through the 100-nanosecond time
 * value.
 */
#include <gtest/gtest.h>

#include "platform/kernel/wdm.h"
#include "tests/support/kernel_fixture.h"

namespace {

class TimeTest : public testing_support::KernelTest {
 protected:
  // Boot time is built with RtlTimeFieldsToTime, so the clock starts a second and a half before
  // midnight UTC and the first test's delay carries it into the next day.
  sim::MachineConfig MachineConfig() override {
    sim::MachineConfig config;
    // 2026-12-13 23:59:58.500 UTC, local time one hour ahead.
    TIME_FIELDS fields{2026, 12, 13, 23, 59, 58, 500, 0};
    LARGE_INTEGER boot;
    RtlTimeFieldsToTime(&fields, &boot);
    config.boot_system_time = boot.QuadPart;
    config.time_zone_bias_minutes = 60;
    return config;
  }
};

TEST_F(TimeTest, SystemAndLocalTimeFollowTheMachineClock) {
  LARGE_INTEGER delay;
  // Negative means a relative interval in 100-ns units: 15 × 1000 × 10000 = 150,000,000 units.
  delay.QuadPart = -15 * 1000 * 10000LL;  // 15 s
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  LARGE_INTEGER system, local;
  KeQuerySystemTime(&system);
  ExSystemTimeToLocalTime(&system, &local);
  TIME_FIELDS fields;
  RtlTimeToTimeFields(&local, &fields);
  // 23:59:58.5 + 15 s + 1 h = 2026-12-14 01:00:13.5, a Monday
  EXPECT_EQ(fields.Year, 2026);
  EXPECT_EQ(fields.Month, 12);
  EXPECT_EQ(fields.Day, 14);
  EXPECT_EQ(fields.Hour, 1);
  EXPECT_EQ(fields.Minute, 0);
  EXPECT_EQ(fields.Second, 13);
  EXPECT_EQ(fields.Milliseconds, 500);
  EXPECT_EQ(fields.Weekday, 1);
}

TEST_F(TimeTest, TimeFieldsRoundTripAcrossLeapYears) {
  // The cases are time zero of the system clock, a leap day in a century leap year, the last
  // millisecond of a leap year, and the day after February in a century year that is not a leap
  // year.
  for (TIME_FIELDS in : {TIME_FIELDS{1601, 1, 1, 0, 0, 0, 0, 0}, TIME_FIELDS{2000, 2, 29, 12, 34, 56, 789, 0},
                         TIME_FIELDS{2024, 12, 31, 23, 59, 59, 999, 0}, TIME_FIELDS{2100, 3, 1, 0, 0, 0, 0, 0}}) {
    LARGE_INTEGER t;
    ASSERT_TRUE(RtlTimeFieldsToTime(&in, &t));
    TIME_FIELDS out;
    RtlTimeToTimeFields(&t, &out);
    EXPECT_EQ(out.Year, in.Year);
    EXPECT_EQ(out.Month, in.Month);
    EXPECT_EQ(out.Day, in.Day);
    EXPECT_EQ(out.Hour, in.Hour);
    EXPECT_EQ(out.Minute, in.Minute);
    EXPECT_EQ(out.Second, in.Second);
    EXPECT_EQ(out.Milliseconds, in.Milliseconds);
  }
  // Month 13 fails validation, so the conversion returns FALSE.
  TIME_FIELDS bad{2026, 13, 1, 0, 0, 0, 0, 0};
  LARGE_INTEGER t;
  EXPECT_FALSE(RtlTimeFieldsToTime(&bad, &t));
}

TEST_F(TimeTest, PerformanceCounterTicksAtItsFrequencyAndStallsAdvanceIt) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER start = KeQueryPerformanceCounter(&frequency);
  EXPECT_EQ(frequency.QuadPart, 10'000'000);
  KeStallExecutionProcessor(50);
  LARGE_INTEGER end = KeQueryPerformanceCounter(nullptr);
  // At 10,000,000 Hz one tick is 100 ns, so the 50 µs stall is 500 ticks; the bounds allow up to
  // 99 ticks beyond that.
  EXPECT_GE(end.QuadPart - start.QuadPart, 500);
  EXPECT_LT(end.QuadPart - start.QuadPart, 600);
}

}  // namespace
