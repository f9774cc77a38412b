// The frame rate a Matroska track is given from its pictures' completion stamps: jitter, bursts and
// a late first picture keep the format's rate; a signal of another standard gives its own.
#include "tools/capture/frame_rate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using capture::CompletionFrameRate;
using capture::FrameRate;

constexpr std::int64_t kNtscFrame = 333667;  // the format's AvgTimePerFrame at 29.97 fps
constexpr std::int64_t kNtscField = 166833;  // an H.264 format's, the field period

// Sixteen stamps `period` apart, each moved by the matching offset (100 ns units).
std::vector<std::int64_t> Stamps(std::int64_t period, const std::vector<std::int64_t>& offsets) {
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < 16; ++i) times.push_back(1'000'000 + static_cast<std::int64_t>(i) * period + offsets[i % offsets.size()]);
  return times;
}

struct Case {
  std::string name;
  std::vector<std::int64_t> times;
  FrameRate expected;
  std::int64_t nominal = kNtscFrame;
};

TEST(CompletionFrameRateTest, TakesTheFormatsRateUnlessTheStampsShowAnotherStandard) {
  std::vector<std::int64_t> late_first = Stamps(kNtscFrame, {0});
  late_first[0] -= 1'450'000;  // a picture 145 ms before the rest, as the encoder's first
  // A busy machine: the second picture held back 200 ms, the last two 150 and 120 ms, and a stall
  // in the middle whose four pictures complete together (the mean interval gives 33 or 24 fps).
  std::vector<std::int64_t> busy = Stamps(kNtscFrame, {0});
  busy[1] += 2'000'000;
  busy[14] += 1'500'000;
  busy[15] += 1'200'000;
  for (std::size_t i = 6; i < 10; ++i) busy[i] = busy[9];
  const Case cases[] = {
      {"regular", Stamps(kNtscFrame, {0}), {30000, 1001}},
      {"jitter of 15 ms", Stamps(kNtscFrame, {0, 150'000, -20'000, 90'000, 10'000}), {30000, 1001}},
      {"late first picture", late_first, {30000, 1001}},
      {"pictures completing in pairs", Stamps(kNtscFrame, {0, -200'000}), {30000, 1001}},
      {"held-back pictures and a burst", busy, {30000, 1001}},
      {"625-line signal", Stamps(400'000, {0}), {25, 1}},
      {"one picture", {1'000'000}, {30000, 1001}},
      {"format giving the field period", Stamps(kNtscFrame, {0, 150'000, -20'000}), {30000, 1001}, kNtscField},
      {"field-period format, 625-line signal", Stamps(400'000, {0}), {25, 1}, kNtscField},
  };
  for (const Case& c : cases) {
    FrameRate rate = CompletionFrameRate(c.times, c.nominal);
    EXPECT_EQ(rate.num, c.expected.num) << c.name;
    EXPECT_EQ(rate.den, c.expected.den) << c.name;
  }
}

}  // namespace
