// What the feeder refuses before it feeds (files it cannot use, a channel without a virtual
// camera, a camera switched off, a channel another feeder has), what it reports when a file ends
// badly, and how it counts frames it was too late for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "tests/integration/feed_test_support.h"
#include "tools/feed/feeder.h"

namespace {

using feed_test::WriteWav;
using feed_test::WriteY4m;

// Every byte is 128, sized as 4:2:0 needs: a full luma plane and two quarter-size chroma planes,
// 1.5 bytes a pixel, so 352x240 gives 126720 bytes.
std::vector<std::uint8_t> Grey(unsigned width, unsigned height) {
  return std::vector<std::uint8_t>(width * height * 3 / 2, 128);
}

// Mono keeps the first two bytes of every four-byte stereo frame of the tone; 4800 frames give
// 19200 stereo bytes or 9600 mono ones.
std::vector<std::uint8_t> ToneBytes(unsigned channels, unsigned frames) {
  std::vector<std::uint8_t> stereo;
  feed::MakeTone(440, 48000, 0, frames, &stereo);
  if (channels == 2) return stereo;
  std::vector<std::uint8_t> mono(frames * 2);
  for (unsigned f = 0; f < frames; ++f) std::memcpy(mono.data() + 2 * f, stereo.data() + 4 * f, 2);
  return mono;
}

// One refused Open: `name` becomes the test's name, `prepare` writes files into the test's folder
// and fills the settings, and `complaint` must appear in what Open returns.
struct OpenCase {
  const char* name;
  std::function<void(const std::filesystem::path& folder, feed::FeedSettings* settings)> prepare;
  const char* complaint;  // a part of the one line Open returns
};

class FeederOpenTest : public feed_test::FeedTest, public ::testing::WithParamInterface<OpenCase> {};

// The feeder lives in its own scope so it is destroyed before the sections are listed: a refused
// Open must leave none behind, even after cleanup.
TEST_P(FeederOpenTest, RefusesWithOneClearLineAndLeavesNothingMapped) {
  feed::FeedSettings settings;
  GetParam().prepare(folder_, &settings);
  {
    feed::Feeder feeder;
    const std::string problem = feeder.Open(settings);
    EXPECT_NE(problem.find(GetParam().complaint), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
  }
  EXPECT_EQ(ksim::ListSharedSections().size(), 0u);
}

// Three identical grey frames, with `tags` appended to the header line so a case can ask for
// another chroma.
void Y4m(const std::filesystem::path& folder, feed::FeedSettings* settings, unsigned width, unsigned height,
         const std::string& tags) {
  settings->video_path = (folder / "clip.y4m").string();
  WriteY4m(settings->video_path, width, height, tags, 3, [&](unsigned) { return Grey(width, height); });
}

// With more than two channels the stereo tone is grown with zero bytes to 4800 frames of that many
// channels; the header states `bits` whatever the bytes hold.
void Wav(const std::filesystem::path& folder, feed::FeedSettings* settings, unsigned rate, unsigned channels,
         unsigned bits) {
  settings->audio_path = (folder / "sound.wav").string();
  std::vector<std::uint8_t> samples = ToneBytes(channels == 1 ? 1 : 2, 4800);
  if (channels > 2) samples.resize(4800 * channels * 2);
  WriteWav(settings->audio_path, rate, channels, bits, samples);
}

// The last argument names each instance after OpenCase::name.
INSTANTIATE_TEST_SUITE_P(
    Files, FeederOpenTest,
    ::testing::Values(
        OpenCase{"MissingY4m", [](auto& folder, auto* s) { s->video_path = (folder / "none.y4m").string(); },
                 "none.y4m: cannot be read"},
        OpenCase{"NotY4m",
                 [](auto& folder, auto* s) {
                   // The file exists and is readable, but its first line is not a Y4M header.
                   s->video_path = (folder / "clip.y4m").string();
                   std::ofstream(s->video_path) << "RIFF....\n";
                 },
                 "not a Y4M file"},
        OpenCase{"Y4mWithoutFrames",
                 [](auto& folder, auto* s) {
                   Y4m(folder, s, 704, 480, "");
                   // The header WriteY4m writes for 704x480 with no tags is exactly 40 bytes,
                   // newline included, so the file is cut right after it.
                   std::filesystem::resize_file(s->video_path, 40);  // the header line alone
                 },
                 "clip.y4m: holds no frames"},
        OpenCase{"Chroma422", [](auto& folder, auto* s) { Y4m(folder, s, 704, 480, " C422"); },
                 "chroma C422 is not supported"},
        OpenCase{"TenBit", [](auto& folder, auto* s) { Y4m(folder, s, 704, 480, " C420p10"); },
                 "chroma C420p10 is not supported"},
        OpenCase{"SizeTheCameraDoesNotDeliver", [](auto& folder, auto* s) { Y4m(folder, s, 640, 360, ""); },
                 "is 640x360, not a size the virtual camera delivers (YV12 704x480, 704x576, 352x240, 352x288)"},
        OpenCase{"PatternSize",
                 [](auto&, auto* s) {
                   // No video path is set, so the size checked is the generated pattern's.
                   s->width = 320;
                   s->height = 240;
                 },
                 "the pattern size 320x240 is not a size"},
        OpenCase{"MissingWav", [](auto& folder, auto* s) { s->audio_path = (folder / "none.wav").string(); },
                 "none.wav: cannot be read"},
        OpenCase{"WavWithoutSamples",
                 [](auto& folder, auto* s) {
                   s->audio_path = (folder / "sound.wav").string();
                   // With no samples the file is the 44-byte header alone, with a data size of 0.
                   WriteWav(s->audio_path, 48000, 2, 16, {});
                 },
                 "sound.wav: holds no samples"},
        OpenCase{"EightBitWav", [](auto& folder, auto* s) { Wav(folder, s, 48000, 2, 8); }, "8-bit samples"},
        OpenCase{"RateOfWav", [](auto& folder, auto* s) { Wav(folder, s, 44100, 2, 16); }, "44100 Hz is not supported"},
        OpenCase{"ChannelsOfWav", [](auto& folder, auto* s) { Wav(folder, s, 48000, 6, 16); },
                 "6 channels are not supported"},
        OpenCase{"NoSuchChannel", [](auto&, auto* s) { s->channel = 9; },
                 "channel 9 has no virtual camera (the machine's virtual cameras are on channels 0, 1, 2, 3)"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// Options then leaves the virtual-camera setting out of the machine's settings.
class FeederWithoutCameraTest : public feed_test::FeedTest {
  bool VirtualCamera() const override { return false; }
};

TEST_F(FeederWithoutCameraTest, SaysTheSettingIsOff) {
  feed::Feeder feeder;
  EXPECT_EQ(feeder.Open({}),
            "the virtual camera is off: CustomVirtualCaptureDeviceProperty is 0 on this machine "
            "(start the machine service with --virtual-camera)");
}

class FeederTest : public feed_test::FeedTest {
 protected:
  // The stop flag is never raised, so Run returns only when the feed ends by itself: its length,
  // the end of a clip, or an error.
  feed::FeedReport Feed(feed::Feeder& feeder, tools::MachineClock& clock) {
    std::atomic<bool> stop{false};
    return feeder.Run(clock, stop);
  }
};

TEST_F(FeederTest, RefusesACameraSwitchedOffSinceTheCardStarted) {
  // The setting is turned off through the first video filter after the card has started, so the
  // machine option alone still reports it on.
  HANDLE filter = nullptr;
  const auto video = capture::CaptureFilters(KSCATEGORY_VIDEO);
  ASSERT_EQ(ksuser::OpenDevice(video.front().path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(feed::SetVirtualCamera(filter, feed::kSettingProperty, 0), static_cast<DWORD>(ERROR_SUCCESS));
  feed::Feeder feeder;
  EXPECT_NE(feeder.Open({}).find("the virtual camera is switched off"), std::string::npos);
  ksuser::CloseHandle(filter);
}

TEST_F(FeederTest, ASecondFeederOfTheSameChannelIsRefusedAndTheFirstFeedsOn) {
  feed::Feeder first;
  ASSERT_EQ(first.Open({}), "");
  feed::Feeder second;
  // Both feeders run in this process, so the holder named is this test's own process id.
  EXPECT_NE(second.Open({}).find("another feeder is running (process " + std::to_string(getpid()) + ")"),
            std::string::npos);
  feed::FeedSettings other;
  other.channel = 1;
  feed::Feeder third;
  EXPECT_EQ(third.Open(other), "");  // another channel has sections of its own
  // The third feeder is closed before the first runs, taking the sections of channel 1 with it.
  third.Close();
  tools::LocalMachineClock clock(sim::Machine::Current());
  const feed::FeedReport report = Feed(first, clock);
  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.frames_pushed, 300u);
}

// No process has this id: ids stay below the kernel's limit.
std::uint32_t ProcessIdOfNobody() {
  // Process ids stay below pid_max, so pid_max itself names no process; 32768 stands only if the
  // file cannot be read.
  std::uint32_t limit = 32768;
  std::ifstream("/proc/sys/kernel/pid_max") >> limit;
  return limit;
}

// What a feeder killed while feeding leaves: the section's name, with its process id in the header.
void LeaveSectionOfADeadFeeder(const std::u16string& name) {
  std::string host_name;
  ASSERT_EQ(ksim::PosixSectionName(name, &host_name), STATUS_SUCCESS);
  // O_EXCL makes this fail if a section of that name already exists rather than write into it.
  const int fd = shm_open(host_name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  const std::uint32_t owner = ProcessIdOfNobody();
  // The dead owner's id goes where the feeder reads the owner of a section it finds.
  ASSERT_EQ(pwrite(fd, &owner, sizeof owner, feed::kOwnerOffset), static_cast<ssize_t>(sizeof owner));
  close(fd);
}

TEST_F(FeederTest, TheSectionsOfAFeederThatDiedAreTakenOver) {
  LeaveSectionOfADeadFeeder(feed::SectionName(true, 0));
  LeaveSectionOfADeadFeeder(feed::SectionName(false, 0));
  // Two sections for channel 0, one per SectionName flag, must exist before Open takes them over.
  ASSERT_EQ(ksim::ListSharedSections().size(), 2u);
  feed::FeedSettings settings;
  settings.seconds = 0.5;
  feed::Feeder feeder;
  ASSERT_EQ(feeder.Open(settings), "");
  tools::LocalMachineClock clock(sim::Machine::Current());
  EXPECT_EQ(Feed(feeder, clock).frames_pushed, 15u);
  feeder.Close();
  EXPECT_EQ(ksim::ListSharedSections().size(), 0u);  // the new ones went with their feeder
}

TEST_F(FeederTest, AClipCutShortFeedsWhatItHasAndSaysWhere) {
  feed::FeedSettings settings;
  settings.video_path = (folder_ / "clip.y4m").string();
  WriteY4m(settings.video_path, 352, 240, "", 5, [](unsigned) { return Grey(352, 240); });
  // Each of the five frames is 6 bytes of "FRAME\n" plus 126720 picture bytes; cutting 1000 bytes
  // leaves frames 0 to 3 whole and frame 4 short.
  std::filesystem::resize_file(settings.video_path, std::filesystem::file_size(settings.video_path) - 1000);
  feed::Feeder feeder;
  ASSERT_EQ(feeder.Open(settings), "");
  tools::LocalMachineClock clock(sim::Machine::Current());
  const feed::FeedReport report = Feed(feeder, clock);
  EXPECT_EQ(report.frames_pushed, 4u);
  EXPECT_NE(report.error.find("clip.y4m: frame 4 is cut short"), std::string::npos) << report.error;
  // The sound ends with the pictures: four frames take 7 blocks of 1024 frames at 48 kHz.
  EXPECT_EQ(report.blocks_pushed, 7u);
}

// A clock of its own: time moves only when the feeder waits, plus a stall once.
class StallingClock final : public tools::MachineClock {
 public:
  // Times are in the units the feeder passes to WaitUntil; the test below treats 10'000'000 as
  // about 1 s.
  StallingClock(std::int64_t stall_at, std::int64_t stall) : stall_at_(stall_at), stall_(stall) {}
  std::int64_t Now() override { return now_; }
  // Time never goes back, and the stall is added once: on the first wait that reaches stall_at,
  // now jumps by stall.
  void WaitUntil(std::int64_t time) override {
    now_ = std::max(now_, time);
    if (!stalled_ && now_ >= stall_at_) {
      stalled_ = true;
      now_ += stall_;
    }
  }

 private:
  std::int64_t now_ = 0;
  std::int64_t stall_at_;
  std::int64_t stall_;
  bool stalled_ = false;
};

TEST_F(FeederTest, FramesAndBlocksWhoseTimeHasPassedAreCountedAsDropped) {
  feed::FeedSettings settings;
  settings.seconds = 2;
  feed::Feeder feeder;
  ASSERT_EQ(feeder.Open(settings), "");
  // Waiting for frame 30 (due at 1.001 s) the feeder loses 300 ms: frames 30-36 and blocks 47-57
  // have successors more than 50 ms overdue by then (frame 37 was due at 1.235 s, block 58 at
  // 1.237 s); frame 37 and block 58 go late, and the feed is back in time.
  StallingClock clock(10'000'000, 3'000'000);
  const feed::FeedReport report = Feed(feeder, clock);
  EXPECT_EQ(report.error, "");
  // Two seconds hold 60 frames at 30000/1001 per second, and 96000 samples make 94 blocks of 1024
  // when rounded up from 93.75.
  EXPECT_EQ(report.frames_pushed + report.frames_dropped, 60u);
  EXPECT_EQ(report.frames_dropped, 7u);
  EXPECT_EQ(report.blocks_pushed + report.blocks_dropped, 94u);
  EXPECT_EQ(report.blocks_dropped, 11u);
}

}  // namespace
