/*
 * Each packet's time is stepped from the previous one, and the last arrival time and stamped time
 * are kept in Timing between calls.
 */
#include "driver/pipeline/audio/audio_presentation_time.h"

#include <algorithm>

namespace {

constexpr LONGLONG kFollowBand = 40'000;         // 4 ms
constexpr LONGLONG kResyncDistance = 1'000'000;  // 100 ms
constexpr LONGLONG kNudge = 10'000;              // 1 ms

LONGLONG Distance(LONGLONG a, LONGLONG b) { return a > b ? a - b : b - a; }

}  // namespace

LONGLONG TW5864_NextAudioPresentationTime(PresentationTiming& Timing, LONGLONG ArrivalTime, LONGLONG Duration) {
  const bool first = Timing.LastClockTime == 0;
  const LONGLONG previous = Timing.LastPresentationTime;
  LONGLONG time = first ? ArrivalTime : previous + Duration;
  if (Distance(ArrivalTime, time) > kResyncDistance) {
    time = ArrivalTime;
  } else {
    // Example: previous 1,000,000 plus 320,000 gives 1,320,000, and an arrival of 1,400,000 clamps
    // it to 1,360,000.
    time = std::clamp(time, ArrivalTime - kFollowBand, ArrivalTime + kFollowBand);
  }
  // An arrival of 900,000 would instead clamp it to 940,000, which does not pass the previous
  // time, so it becomes 1,010,000.
  if (!first && time <= previous) time = previous < ArrivalTime ? ArrivalTime : previous + kNudge;
  Timing.LastClockTime = ArrivalTime;
  Timing.LastPresentationTime = time;
  return time;
}
