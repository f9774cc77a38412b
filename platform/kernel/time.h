// Time services on the machine clock: performance counter, system and local time, stalls.
#pragma once

#include <cstdint>

#include "platform/kernel/nt_types.h"

using CSHORT = SHORT;

struct TIME_FIELDS {
  CSHORT Year;
  CSHORT Month;
  CSHORT Day;
  CSHORT Hour;
  CSHORT Minute;
  CSHORT Second;
  CSHORT Milliseconds;
  CSHORT Weekday;  // 0 = Sunday
};
using PTIME_FIELDS = TIME_FIELDS*;

// Counter in ticks of Frequency (10 MHz here).
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
void KeQuerySystemTime(PLARGE_INTEGER CurrentTime);
void KeQuerySystemTimePrecise(PLARGE_INTEGER CurrentTime);
ULONGLONG KeQueryInterruptTime();
ULONG KeQueryTimeIncrement();
void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime);
void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime);
void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields);
BOOLEAN RtlTimeFieldsToTime(PTIME_FIELDS TimeFields, PLARGE_INTEGER Time);
void KeStallExecutionProcessor(ULONG MicroSeconds);

namespace ksim {
// System time (100 ns since 1601) at machine boot.
std::int64_t BootSystemTime();
}  // namespace ksim
