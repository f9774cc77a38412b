/*
 * Time services over the machine clock. System time is the configured boot time plus the clock's
 * elapsed ticks, interrupt time is those ticks alone, and stalls advance the clock. Both
 * conversions between 100 ns ticks since 1601 and calendar fields count days in years that start
 * in March, so a leap day falls at the end of its year.
 */
#include "platform/kernel/time.h"

#include "sim/clock.h"
#include "sim/machine.h"

namespace {

// This is 86,400 seconds times 10,000,000 ticks per second.
constexpr std::int64_t kTicksPerDay = 864000000000LL;

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year. For 1601-01-01 this gives
  // y 1600, era 4, yoe 0, doy 306 and doe 306, then -134774 days since 1970, and so 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days_since_1970 = era * 146097 + static_cast<std::int64_t>(doe) - 719468;
  return days_since_1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

}  // namespace

namespace ksim {
std::int64_t BootSystemTime() { return sim::Machine::Current().config().boot_system_time; }
}  // namespace ksim

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
  if (PerformanceFrequency != nullptr) PerformanceFrequency->QuadPart = sim::kTicksPerSecond;
  LARGE_INTEGER counter;
  counter.QuadPart = sim::CurrentClock().ReadCounter();
  return counter;
}

void KeQuerySystemTime(PLARGE_INTEGER CurrentTime) {
  CurrentTime->QuadPart = ksim::BootSystemTime() + sim::CurrentClock().Now();
}

void KeQuerySystemTimePrecise(PLARGE_INTEGER CurrentTime) { KeQuerySystemTime(CurrentTime); }

ULONGLONG KeQueryInterruptTime() { return static_cast<ULONGLONG>(sim::CurrentClock().Now()); }

ULONG KeQueryTimeIncrement() { return 156250; }

void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime) {
  // A minute is 600,000,000 ticks. The bias is added here and subtracted in
  // ExLocalTimeToSystemTime, so the two calls undo each other.
  std::int64_t bias = static_cast<std::int64_t>(sim::Machine::Current().config().time_zone_bias_minutes) * 600000000LL;
  LocalTime->QuadPart = SystemTime->QuadPart + bias;
}

void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime) {
  std::int64_t bias = static_cast<std::int64_t>(sim::Machine::Current().config().time_zone_bias_minutes) * 600000000LL;
  SystemTime->QuadPart = LocalTime->QuadPart - bias;
}

void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields) {
  std::int64_t ticks = Time->QuadPart;
  // Take kTicksPerDay + 36000000000 ticks. Days is 1 and rest gives hour 1. The steps below give
  // doe 307, yoe 0, mp 10, day 2 and month 1, so the year is 1601, and the weekday is (1 + 1) % 7
  // = 2, a Tuesday.
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  // Civil date from days since 1601-01-01.
  std::int64_t z = days - 134774 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  TimeFields->Year = static_cast<CSHORT>(y + (m <= 2));
  TimeFields->Month = static_cast<CSHORT>(m);
  TimeFields->Day = static_cast<CSHORT>(d);
  TimeFields->Hour = static_cast<CSHORT>(rest / 36000000000LL);
  TimeFields->Minute = static_cast<CSHORT>(rest / 600000000LL % 60);
  TimeFields->Second = static_cast<CSHORT>(rest / 10000000LL % 60);
  TimeFields->Milliseconds = static_cast<CSHORT>(rest / 10000LL % 1000);
  TimeFields->Weekday = static_cast<CSHORT>((days + 1) % 7);  // 1601-01-01 was a Monday
}

BOOLEAN RtlTimeFieldsToTime(PTIME_FIELDS TimeFields, PLARGE_INTEGER Time) {
  // Weekday is ignored on input. Years before 1601 are refused because they would give negative
  // ticks.
  if (TimeFields->Month < 1 || TimeFields->Month > 12 || TimeFields->Day < 1 || TimeFields->Day > 31 ||
      TimeFields->Hour > 23 || TimeFields->Minute > 59 || TimeFields->Second > 59 ||
      TimeFields->Milliseconds > 999 || TimeFields->Year < 1601) {
    return FALSE;
  }
  std::int64_t days = DaysFromCivil(TimeFields->Year, static_cast<unsigned>(TimeFields->Month),
                                    static_cast<unsigned>(TimeFields->Day));
  Time->QuadPart = days * kTicksPerDay + TimeFields->Hour * 36000000000LL + TimeFields->Minute * 600000000LL +
                   TimeFields->Second * 10000000LL + TimeFields->Milliseconds * 10000LL;
  return TRUE;
}

void KeStallExecutionProcessor(ULONG MicroSeconds) {
  // The count is widened before multiplying so a large microsecond value cannot overflow in 32
  // bits.
  sim::CurrentClock().Stall(static_cast<sim::SimTime>(MicroSeconds) * sim::kTicksPerMicrosecond);
}
