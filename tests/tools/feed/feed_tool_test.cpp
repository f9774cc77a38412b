// The feed tool as a person runs it: mistakes cost one line and exit code 2 before anything is
// fed; a feed of its own machine reports what it pushed; and against a machine service it feeds
// a capture application in another process through the named sections.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/integration/external_tools.h"
#include "tests/support/external_programs.h"
#include "tests/tools/child_process.h"
#include "tools/feed/feed_sections.h"

namespace {

using test_support::ChildProcess;

// Children share this run's section prefix (the service opens the sections a feeder creates), and
// parallel runs never meet.
void UseSectionsOfThisRun() { setenv("CAPDRV_SHM_PREFIX", ("capdrv-feedtool-" + std::to_string(getpid())).c_str(), 1); }

std::unique_ptr<ChildProcess> StartFeed(std::vector<std::string> args) {
  UseSectionsOfThisRun();
  args.insert(args.begin(), FEED_BINARY);
  return std::make_unique<ChildProcess>(args);
}

struct MistakeCase {
  const char* name;
  std::vector<std::string> args;
  const char* line;
};

class FeedToolMistakeTest : public ::testing::TestWithParam<MistakeCase> {};

TEST_P(FeedToolMistakeTest, OneLineAndExitCodeTwo) {
  auto feed = StartFeed(GetParam().args);
  EXPECT_EQ(feed->Wait(), 2) << feed->Output();
  EXPECT_TRUE(feed->WaitForLine(GetParam().line)) << feed->Output();
  EXPECT_EQ(feed->Output().find("frames pushed"), std::string::npos) << feed->Output();
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, FeedToolMistakeTest,
    ::testing::Values(
        MistakeCase{"UnknownOption", {"--colour", "red"}, "feed: unknown option --colour (see feed --help)"},
        MistakeCase{"MissingValue", {"--seconds"}, "feed: --seconds needs a value"},
        MistakeCase{"BadSeconds", {"--seconds", "10s"}, "--seconds takes a positive number of seconds"},
        MistakeCase{"OddSize", {"--size", "703x480"}, "--size takes WIDTHxHEIGHT, both even"},
        MistakeCase{"SizeWithAFile", {"--video", "a.y4m", "--size", "352x240"}, "--size is for the pattern"},
        MistakeCase{"MissingFile",
                    {"--rate", "max", "--video", "/nonexistent/a.y4m"},
                    "feed: /nonexistent/a.y4m: cannot be read: No such file or directory"},
        MistakeCase{"NoSuchChannel", {"--rate", "max", "--channel", "12"}, "feed: channel 12 has no virtual camera"},
        MistakeCase{"NoService",
                    {"--machine", "/nonexistent/machine.sock"},
                    "feed: cannot reach the machine service at /nonexistent/machine.sock"}),
    [](const ::testing::TestParamInfo<MistakeCase>& info) { return std::string(info.param.name); });

TEST(FeedToolTest, FeedsAMachineOfItsOwnAndReportsWhatItPushed) {
  auto feed = StartFeed({"--rate", "max", "--seconds", "2", "--size", "352x288", "--tone", "440"});
  EXPECT_EQ(feed->Wait(), 0) << feed->Output();
  EXPECT_TRUE(
      feed->WaitForLine("feeding channel 0: pattern 352x288 YV12 at 29.97 fps, tone 440 Hz at 48000 Hz "
                        "stereo, 60 frames"))
      << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("ORBA.VCAM.V.SHARE.MEMORY.00")) << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("60 frames pushed, 0 dropped; 94 audio blocks pushed, 0 dropped")) << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("outstanding: nothing")) << feed->Output();
}

class FeedServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/capdrv-feed-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    socket_ = (dir_ / "run" / "machine.sock").string();
    UseSectionsOfThisRun();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Half real time: slack for three processes on a busy machine.
  std::unique_ptr<ChildProcess> StartService(bool virtual_camera) {
    std::vector<std::string> args = {MACHINE_BINARY, "--socket", socket_, "--state", (dir_ / "state").string(),
                                     "--rate",       "0.5"};
    if (virtual_camera) args.push_back("--virtual-camera");
    auto service = std::make_unique<ChildProcess>(args);
    EXPECT_TRUE(service->WaitForLine("serving on")) << service->Output();
    return service;
  }
  static void Stop(ChildProcess& service) {
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0) << service.Output();
    EXPECT_TRUE(service.WaitForLine("pool ledger: empty")) << service.Output();
  }

  std::filesystem::path dir_;
  std::string socket_;
};

TEST_F(FeedServiceTest, FeederAndCaptureApplicationInTwoProcessesShareTheVirtualCamera) {
  auto service = StartService(true);
  auto capture = std::make_unique<ChildProcess>(
      std::vector<std::string>{CLIENT_BINARY, "virtual", "--machine", socket_, "--pictures", "30"});
  ASSERT_TRUE(capture->WaitForLine("ready")) << capture->Output();
  auto feed = StartFeed({"--machine", socket_, "--seconds", "2"});
  EXPECT_EQ(feed->Wait(), 0) << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("feeding the machine service at " + socket_ + " (paced clock, rate 0.5)"))
      << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("fed ")) << feed->Output();
  // Every picture the application got is one that was fed, in the order fed. On a paced clock a
  // slow machine may skip some (the feeder reports those it was too late for, and the first ones
  // may go before the application's reads reach the driver).
  EXPECT_EQ(capture->Wait(), 0) << capture->Output() << feed->Output();
  EXPECT_TRUE(capture->WaitForLine("pictures 30 numbered")) << capture->Output();
  EXPECT_TRUE(capture->WaitForLine(", out of turn 0")) << capture->Output();
  Stop(*service);
}

// The service opens a feeder's sections by name under its own prefix: a feeder under another one
// hears that its sections were not found, with one line and exit code 2, instead of feeding nothing.
TEST_F(FeedServiceTest, AFeederWhoseSectionsTheServiceCannotSeeIsToldSo) {
  auto service = StartService(true);
  const std::string prefix = std::string(getenv("CAPDRV_SHM_PREFIX")) + "-other";
  setenv("CAPDRV_SHM_PREFIX", prefix.c_str(), 1);
  auto feed = std::make_unique<ChildProcess>(std::vector<std::string>{FEED_BINARY, "--machine", socket_, "--seconds", "1"});
  UseSectionsOfThisRun();
  EXPECT_EQ(feed->Wait(), 2) << feed->Output();
  EXPECT_TRUE(feed->WaitForLine("feed: the driver could not map the video section "
                                "\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.00 (error 2): the machine does not see "
                                "this feeder's sections; run both as the same user with the same CAPDRV_SHM_PREFIX "
                                "(this feeder's is '" + prefix + "')"))
      << feed->Output();
  EXPECT_EQ(feed->Output().find("frames pushed"), std::string::npos) << feed->Output();
  Stop(*service);
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) values.push_back(std::stod(line));
  }
  return values;
}

// The feed tool and the capture tool in two processes on one service: the capture's vch0.mkv
// holds the pictures fed, in the order fed, each at its frame time, and the tone.
TEST_F(FeedServiceTest, TheCaptureToolRecordsWhatTheFeedToolFeeds) {
  REQUIRE_FFMPEG();
  auto service = StartService(true);
  const std::filesystem::path out = dir_ / "out";
  auto capture = std::make_unique<ChildProcess>(std::vector<std::string>{
      CAPTURE_BINARY, "--machine", socket_, "--inputs", "0", "--no-h264", "--raw", "--virtual", "--seconds", "4",
      "--out", out.string()});
  ASSERT_TRUE(capture->WaitForLine("vch0 audio")) << capture->Output();
  auto feed = StartFeed({"--machine", socket_, "--seconds", "2"});
  EXPECT_EQ(feed->Wait(), 0) << feed->Output();
  ASSERT_EQ(capture->Wait(), 0) << capture->Output() << feed->Output();
  for (const char* name : {"vch0.mkv", "vch0.y4m", "vch0.wav", "ch0.mkv", "contact-sheet.png", "summary.json"}) {
    EXPECT_TRUE(std::filesystem::exists(out / name)) << name << "\n" << capture->Output();
  }

  const std::string file = (out / "vch0.mkv").string();
  const std::vector<double> times = Numbers(integration::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file + "'"));
  // On a paced clock a busy machine may cost the first pictures or one the feeder was late for.
  EXPECT_GE(times.size(), 45u) << feed->Output();
  EXPECT_LE(times.size(), 60u);
  constexpr unsigned kWidth = 704, kHeight = 480;  // wide enough for the burned-in number
  // One picture per packet: the times jitter, and a constant-rate output would repeat or drop some.
  const std::string decoded = integration::RunCommand("ffmpeg -v error -i '" + file +
                                                      "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(decoded.size(), times.size() * kWidth * kHeight * 3 / 2);
  std::vector<long> numbers;
  for (std::size_t n = 0; n < times.size(); ++n) {
    numbers.push_back(feed::ReadPatternNumber(
        reinterpret_cast<const std::uint8_t*>(decoded.data()) + n * kWidth * kHeight * 3 / 2, kWidth, kHeight));
    if (n == 0) continue;
    EXPECT_GT(numbers[n], numbers[n - 1]) << "picture " << n << ": the fed pictures come in the order fed";
    EXPECT_GT(times[n], times[n - 1]) << "picture " << n;
  }
  // Each picture is stamped when it was pushed (the paced clock lets a busy host hold a push back,
  // the first ones most): over the whole clip, one frame period per picture fed, taken as the median
  // slope between every two pictures so a late first or last push does not move it.
  std::vector<double> slopes;
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (std::size_t j = i + 1; j < times.size(); ++j) {
      slopes.push_back((times[j] - times[i]) / static_cast<double>(numbers[j] - numbers[i]));
    }
  }
  ASSERT_FALSE(slopes.empty());
  std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(slopes.size() / 2), slopes.end());
  const double per_picture = slopes[slopes.size() / 2];
  EXPECT_NEAR(per_picture, 0.0333667, 0.0333667 * 0.03);

  const std::string pcm = integration::RunCommand("ffmpeg -v error -i '" + (out / "vch0.wav").string() +
                                                  "' -af 'pan=mono|c0=c0' -f s16le -");
  std::size_t crossings = 0;
  const std::size_t samples = pcm.size() / 2;
  for (std::size_t i = 1; i < samples; ++i) {
    std::int16_t before, now;
    std::memcpy(&before, pcm.data() + 2 * (i - 1), 2);
    std::memcpy(&now, pcm.data() + 2 * i, 2);
    crossings += before < 0 && now >= 0;
  }
  ASSERT_GT(samples, 48000u);
  EXPECT_NEAR(crossings / (static_cast<double>(samples) / 48000), 1000.0, 10.0);
  Stop(*service);
}

TEST_F(FeedServiceTest, AServiceWithoutTheVirtualCameraIsNamed) {
  auto service = StartService(false);
  auto feed = StartFeed({"--machine", socket_});
  EXPECT_EQ(feed->Wait(), 2) << feed->Output();
  EXPECT_TRUE(
      feed->WaitForLine("feed: the virtual camera is off: CustomVirtualCaptureDeviceProperty is 0 on this "
                        "machine (start the machine service with --virtual-camera)"))
      << feed->Output();
  Stop(*service);
}

}  // namespace
