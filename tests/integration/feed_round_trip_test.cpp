// The feeder end to end: a 10 s clip and a tone fed into channel 0's virtual camera while the
// capture side records the virtual filters into a Matroska file with the capture tool's pins and
// writer; FFmpeg judges the file: 300 pictures 33.3 ms apart, each the one fed, and the tone.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <cstring>
#include <sstream>

#include "tests/integration/external_tools.h"
#include "tests/integration/feed_test_support.h"
#include "tests/support/external_programs.h"
#include "tools/capture/capture_job.h"
#include "tools/capture/mkv_writer.h"
#include "tools/feed/feeder.h"

namespace {

constexpr unsigned kWidth = 352;
constexpr unsigned kHeight = 240;
// 352 * 240 luma bytes plus two quarter-size chroma planes: 84480 + 2 * 21120 = 126720 bytes a
// picture.
constexpr std::size_t kPictureBytes = kWidth * kHeight * 3 / 2;
constexpr unsigned kFrames = 300;
constexpr double kToneHertz = 440.0;
constexpr unsigned kRate = 48000;
// 33.3667 ms counted in 100 ns units, the spacing the ffprobe checks below expect between packet
// times.
constexpr sim::SimTime kFramePeriod = 333667;
constexpr std::uint32_t kFourCcYv12 = 0x32315659;

// Picture n of the clip in I420 order: the feeder's counting pattern for the luma, and chroma
// planes that differ from each other and from picture to picture, so a swapped or repeated plane
// shows.
std::vector<std::uint8_t> ClipPicture(unsigned n) {
  std::vector<std::uint8_t> yv12;
  // The feeder's pattern is in YV12 order (Y, then V, then U); its chroma is overwritten below and
  // the planes are then reordered.
  feed::MakePatternFrame(n, kWidth, kHeight, &yv12);
  const std::size_t luma = kWidth * kHeight;
  const std::size_t quarter = luma / 4;
  // Chroma rows are 176 bytes wide (352 / 2), so U changes with the row and the picture number
  // while V changes with the column; U stays in 64..127 and V in 129..192, so a swapped plane
  // cannot match.
  for (std::size_t i = 0; i < quarter; ++i) {
    yv12[luma + quarter + i] = static_cast<std::uint8_t>(64 + (n + i / 176) % 64);  // U
    yv12[luma + i] = static_cast<std::uint8_t>(192 - (n * 3 + i % 176) % 64);       // V
  }
  // I420 is Y, U, V, the order FFmpeg writes for yuv420p, so a decoded picture can be compared
  // byte for byte with this one.
  std::vector<std::uint8_t> i420(yv12.size());
  std::memcpy(i420.data(), yv12.data(), luma);
  std::memcpy(i420.data() + luma, yv12.data() + luma + quarter, quarter);
  std::memcpy(i420.data() + luma + quarter, yv12.data() + luma, quarter);
  return i420;
}

bool IsVirtualYv12(const KSDATARANGE& range) {
  if (!integration::IsYv12(range)) return false;
  const auto& bitmap = reinterpret_cast<const KS_DATARANGE_VIDEO&>(range).VideoInfoHeader.bmiHeader;
  return bitmap.biWidth == static_cast<LONG>(kWidth) && bitmap.biHeight == static_cast<LONG>(kHeight);
}

// Rising zero crossings of the left channel give the tone's frequency.
double ToneFrequency(const std::vector<std::uint8_t>& mono16) {
  // Samples are 16-bit little-endian values; for example a 440 Hz tone over 10 s at 48000 Hz gives
  // about 4400 rising crossings in 480000 samples, that is 4400 / 10 = 440 Hz.
  std::size_t samples = mono16.size() / 2;
  std::size_t crossings = 0;
  std::int16_t previous = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, mono16.data() + 2 * i, 2);
    // The first sample is skipped because previous starts at 0 rather than at a real sample.
    if (i > 0 && previous < 0 && sample >= 0) ++crossings;
    previous = sample;
  }
  return crossings / (static_cast<double>(samples) / kRate);
}

// One value per non-empty line; std::stod throws if a line is not a number.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty()) values.push_back(std::stod(line));
  }
  return values;
}

class FeedRoundTripTest : public feed_test::FeedTest {};

TEST_F(FeedRoundTripTest, TenSecondsFedComeOutFrameForFrameInTheRecordedFile) {
  REQUIRE_FFMPEG();
  const std::filesystem::path clip = folder_ / "clip.y4m";
  const std::filesystem::path sound = folder_ / "tone.wav";
  const std::filesystem::path recorded = folder_ / "virtual.mkv";
  feed_test::WriteY4m(clip, kWidth, kHeight, " C420jpeg", kFrames, ClipPicture);
  std::vector<std::uint8_t> tone;
  // kRate * 10 = 480000 samples, 10 s of tone at 48000 Hz.
  feed::MakeTone(kToneHertz, kRate, 0, kRate * 10, &tone);
  feed_test::WriteWav(sound, kRate, 2, 16, tone);

  // The capture side: the virtual filters' pins, as the capture tool opens them, into its writer.
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  const auto video = capture::CaptureFilters(KSCATEGORY_VIDEO);
  const auto audio = capture::CaptureFilters(KSCATEGORY_AUDIO);
  // Returns the path of the first filter whose reference GUID carries the given kind byte and 0x01
  // at byte 4, or an empty path if no filter does.
  auto virtual_filter = [](const std::vector<ksuser::DeviceInterface>& filters, UCHAR kind) {
    for (const auto& filter : filters) {
      if (filter.reference_guid.Data4[6] == kind && filter.reference_guid.Data4[4] == 0x01) return filter.path;
    }
    return std::u16string();
  };
  capture::PinStream video_pin;
  capture::PinStream audio_pin;
  ASSERT_EQ(video_pin.Open({virtual_filter(video, 0x0A), 0, IsVirtualYv12, true, 8, clock}), "");
  ASSERT_EQ(audio_pin.Open(
                {virtual_filter(audio, 0x0B), 0, [](const KSDATARANGE&) { return true; }, false, 8, clock, {}, 3840}),
            "");
  capture::MkvWriter mkv(recorded);
  const int video_track = mkv.AddVideoTrack({kWidth, kHeight, kFramePeriod, kFourCcYv12}, "virtual YV12");
  const int audio_track = mkv.AddAudioTrack({static_cast<int>(kRate), 2}, "virtual PCM");
  // Each call builds one delivery callback for one track; the pins call it for every completed
  // read.
  auto into = [&mkv](int track, bool video) {
    return [&mkv, track, video](const capture::Delivery& delivery) {
      const KSSTREAM_HEADER& header = *delivery.header;
      // Audio is stereo 16-bit, 4 bytes a frame, and the duration is turned into 100 ns units:
      // 3840 bytes are 960 frames, and 960 * 10000000 / 48000 = 200000, that is 20 ms.
      const std::int64_t duration = video ? header.Duration : header.DataUsed / 4 * 10'000'000LL / kRate;
      mkv.Write(track, {delivery.data, header.DataUsed, header.PresentationTime.Time, duration, true});
    };
  };
  video_pin.Start(into(video_track, true));
  audio_pin.Start(into(audio_track, false));
  // One frame period lets the pins queue their reads before the feeder pushes its first picture.
  RunFor(kFramePeriod);

  // The feeding side, as the feed tool runs it.
  feed::Feeder feeder;
  feed::FeedSettings settings;
  settings.video_path = clip.string();
  settings.audio_path = sound.string();
  ASSERT_EQ(feeder.Open(settings), "");
  tools::LocalMachineClock feed_clock(sim::Machine::Current());
  std::atomic<bool> stop{false};
  // stop is never set, so Run feeds the whole clip before it returns.
  const feed::FeedReport report = feeder.Run(feed_clock, stop);
  // Two more periods let the last picture fed reach the pin before the pins stop.
  RunFor(2 * kFramePeriod);
  // Both pins stop before the feeder closes and the writer is closed, so no callback writes into
  // the file after Close.
  video_pin.Stop();
  audio_pin.Stop();
  feeder.Close();
  ksuser::CloseHandle(clock);
  ASSERT_EQ(mkv.Close(), "");

  EXPECT_EQ(report.error, "");
  EXPECT_EQ(report.frames_pushed, kFrames);
  EXPECT_EQ(report.frames_dropped, 0u);
  EXPECT_EQ(report.blocks_dropped, 0u);
  // 300 pictures at 33.3667 ms last 10.01 s, inside the 0.05 s allowed.
  EXPECT_NEAR(report.seconds, 10.0, 0.05);

  const std::string file = recorded.string();
  const std::vector<double> times = Numbers(integration::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file + "'"));
  ASSERT_EQ(times.size(), kFrames);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 0.0333667, 0.0011) << "picture " << i;  // the file keeps milliseconds
  }
  const std::string decoded =
      integration::RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v -f rawvideo -pix_fmt yuv420p -");
  // 300 * 126720 = 38016000 bytes; a dropped or repeated picture changes this size or fails a
  // comparison below.
  ASSERT_EQ(decoded.size(), kFrames * kPictureBytes);
  for (unsigned n = 0; n < kFrames; ++n) {
    const std::vector<std::uint8_t> fed = ClipPicture(n);
    ASSERT_EQ(std::memcmp(decoded.data() + n * kPictureBytes, fed.data(), kPictureBytes), 0) << "picture " << n;
  }
  const std::string pcm =
      integration::RunCommand("ffmpeg -v error -i '" + file + "' -map 0:a -af 'pan=mono|c0=c0' -f s16le -");
  const std::vector<std::uint8_t> left(pcm.begin(), pcm.end());
  // Bytes / 2 gives samples, and samples / 48000 gives seconds.
  EXPECT_NEAR(static_cast<double>(left.size()) / 2 / kRate, 10.0, 0.2);
  EXPECT_NEAR(ToneFrequency(left), kToneHertz, kToneHertz * 0.01);
}

// The capture job with --virtual, in this process while a feeder feeds channel 0: the virtual
// camera's files are written as an input's are, every picture fed is in vch0.mkv at its time and
// the WAV carries the tone.
TEST_F(FeedRoundTripTest, TheCaptureJobRecordsTheVirtualCameraAsAnInput) {
  REQUIRE_FFMPEG();
  // 90 pictures last 3.003 s, less than the 3.5 s the job records, so the whole clip should be in
  // the file.
  constexpr unsigned kShortFrames = 90;
  const std::filesystem::path clip = folder_ / "clip.y4m";
  feed_test::WriteY4m(clip, kWidth, kHeight, " C420jpeg", kShortFrames, ClipPicture);
  capture::ToolOptions options;
  options.seconds = 3.5;
  options.out = folder_ / "out";
  options.inputs = std::vector<int>{0};
  options.h264 = false;
  options.raw = true;
  options.virtual_cameras = true;
  options.virtual_width = kWidth;
  options.virtual_height = kHeight;
  std::filesystem::create_directories(options.out);

  tools::LocalMachineClock clock(sim::Machine::Current());
  feed::FeedReport report;
  std::string opened;
  // The job blocks this thread until it finishes, so the feeder runs on its own thread; opened and
  // report are read only after the join.
  std::thread feeding = ksuser::CreateThread([&] {
    feed::Feeder feeder;
    feed::FeedSettings settings;
    settings.video_path = clip.string();
    // No sound file is given here; the feeder is asked for a 440 Hz tone instead.
    settings.tone_hertz = kToneHertz;
    opened = feeder.Open(settings);
    if (!opened.empty()) return;
    clock.Wait(kFramePeriod);  // the capture's reads are queued by then
    std::atomic<bool> stop{false};
    report = feeder.Run(clock, stop);
  });
  std::atomic<bool> stop_early{false};
  // stop_early is never set, so the job runs for the full options.seconds.
  const int exit_code = capture::RunCaptureJob(clock, options, stop_early);
  feeding.join();
  ASSERT_EQ(opened, "");
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(report.frames_pushed, kShortFrames);

  for (const char* name : {"ch0.mkv", "ch0.y4m", "vch0.mkv", "vch0.y4m", "vch0.wav", "contact-sheet.png"}) {
    EXPECT_TRUE(std::filesystem::exists(options.out / name)) << name;
  }
  const std::string file = (options.out / "vch0.mkv").string();
  const std::vector<double> times = Numbers(integration::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + file + "'"));
  ASSERT_EQ(times.size(), kShortFrames);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 0.0333667, 0.0011) << "picture " << i;
  }
  const std::string decoded =
      integration::RunCommand("ffmpeg -v error -i '" + file + "' -map 0:v -f rawvideo -pix_fmt yuv420p -");
  ASSERT_EQ(decoded.size(), kShortFrames * kPictureBytes);
  for (unsigned n = 0; n < kShortFrames; ++n) {
    const std::vector<std::uint8_t> fed = ClipPicture(n);
    ASSERT_EQ(std::memcmp(decoded.data() + n * kPictureBytes, fed.data(), kPictureBytes), 0) << "picture " << n;
  }
  // The sound as fed: 48000 Hz stereo.
  const std::string pcm = integration::RunCommand("ffmpeg -v error -i '" + (options.out / "vch0.wav").string() +
                                                  "' -af 'pan=mono|c0=c0' -f s16le -");
  const std::vector<std::uint8_t> left(pcm.begin(), pcm.end());
  // The sound should last about as long as the 90 pictures fed, within 0.3 s.
  EXPECT_NEAR(static_cast<double>(left.size()) / 2 / kRate, 3.0, 0.3);
  EXPECT_NEAR(ToneFrequency(left), kToneHertz, kToneHertz * 0.01);
  std::ifstream summary(options.out / "summary.json");
  const std::string json{std::istreambuf_iterator<char>(summary), std::istreambuf_iterator<char>()};
  EXPECT_NE(json.find("\"input\": 0, \"virtual_camera\": true, \"file\": \"vch0.mkv\""), std::string::npos) << json;
}

}  // namespace

// A push of an empty payload delivers the no-signal card; as a picture in the recorded file it sits
// in the centre of a black 704x480 frame, which FFmpeg's black-border detection finds.
TEST_F(FeedRoundTripTest, AnEmptyPushIsTheNoSignalCardCentredInTheRecordedPicture) {
  REQUIRE_FFMPEG();
  constexpr unsigned kFullWidth = 704;
  constexpr unsigned kFullHeight = 480;
  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  std::u16string path;
  for (const auto& filter : capture::CaptureFilters(KSCATEGORY_VIDEO)) {
    // There is no break, so the last matching filter wins, unlike virtual_filter above, which
    // takes the first.
    if (filter.reference_guid.Data4[6] == 0x0A && filter.reference_guid.Data4[4] == 0x01) path = filter.path;
  }
  capture::PinStream pin;
  // Only the full-size 704x480 YV12 range is accepted, so the no-signal card is delivered inside a
  // full frame.
  ASSERT_EQ(pin.Open({path, 0,
                      [](const KSDATARANGE& r) {
                        const auto& bitmap = reinterpret_cast<const KS_DATARANGE_VIDEO&>(r).VideoInfoHeader.bmiHeader;
                        return integration::IsYv12(r) && bitmap.biWidth == 704 && bitmap.biHeight == 480;
                      },
                      true, 4, clock}),
            "");
  const std::filesystem::path recorded = folder_ / "no-signal.mkv";
  capture::MkvWriter mkv(recorded);
  const int track = mkv.AddVideoTrack({kFullWidth, kFullHeight, kFramePeriod, kFourCcYv12}, "virtual YV12");
  pin.Start([&mkv, track](const capture::Delivery& delivery) {
    const KSSTREAM_HEADER& header = *delivery.header;
    mkv.Write(track, {delivery.data, header.DataUsed, header.PresentationTime.Time, header.Duration, true});
  });
  RunFor(kFramePeriod);

  // A second handle on the same virtual filter carries the feed properties while the pin streams.
  HANDLE filter = nullptr;
  ASSERT_EQ(ksuser::OpenDevice(path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
  feed::FeedSection section;
  // The section holds one full 704x480 YV12 picture, 506880 bytes.
  ASSERT_TRUE(section.Create(true, 0, kFullWidth * kFullHeight * 3 / 2)) << section.error();
  section.Write(nullptr, 0);
  // The section is mapped before any push and unmapped only after the pin has stopped.
  ASSERT_EQ(feed::SetVirtualCamera(filter, feed::kVideoProperty, feed::kMap), static_cast<DWORD>(ERROR_SUCCESS));
  // Three empty pushes, each given a frame period to reach the pin.
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(feed::SetVirtualCamera(filter, feed::kVideoProperty, feed::kPush), static_cast<DWORD>(ERROR_SUCCESS));
    RunFor(kFramePeriod);
  }
  pin.Stop();
  feed::SetVirtualCamera(filter, feed::kVideoProperty, feed::kUnmap);
  ksuser::CloseHandle(filter);
  ksuser::CloseHandle(clock);
  ASSERT_EQ(mkv.Close(), "");

  const std::filesystem::path picture = folder_ / "no-signal.png";
  // Only the first recorded picture is extracted for the border check.
  integration::RunCommand("ffmpeg -v error -i '" + recorded.string() + "' -frames:v 1 -y '" + picture.string() + "'");
  ASSERT_TRUE(std::filesystem::exists(picture));
  const std::string detected = integration::RunCommand("ffmpeg -v info -i '" + picture.string() +
                                                       "' -vf cropdetect=limit=16:round=2:skip=0 -f null - 2>&1");
  // cropdetect reports width:height:x:y; a 320x240 card centred in 704x480 sits at x = (704 - 320)
  // / 2 = 192 and y = (480 - 240) / 2 = 120.
  EXPECT_NE(detected.find("crop=320:240:192:120"), std::string::npos) << detected;
}
