// H.264 through the user-mode door: the main and secondary streams of every input play in FFmpeg,
// at their sizes, with key frames every GOP, close to the source pictures, with the on-screen clock
// drawn in and ticking.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/integration/capture_fixture.h"
#include "tests/integration/external_tools.h"

namespace integration {
namespace {

// Both values are compared with SubFormat.Data1 of each offered data range; the first is treated
// as the main stream and the second as the secondary one when naming files, traces and expected
// sizes.
constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;

// One captured stream: the chosen range, its input, the picture size read back from the opened
// pin, the pin, a recorder of deliveries and, after capture, the non-empty buffers. The pin and
// recorder are held by pointer so their addresses stay fixed while the struct moves into a vector,
// which the raw pointer captured at start relies on.
struct Encoded {
  ULONG fourCc;
  int input;
  int width;
  int height;
  std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
  std::unique_ptr<Recorder> recorder;
  std::vector<Received> buffers;
};

class H264StreamingTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    // Named after the process id so parallel runs do not share files; TearDown deletes the
    // directory with everything written into it.
    dir_ = std::filesystem::temp_directory_path() / ("capdrv-h264-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    CaptureTest::TearDown();
  }

  // Streams the main and secondary H.264 stream of every input for the given machine time.
  std::vector<Encoded> Capture(sim::SimTime duration) {
    HANDLE clock = nullptr;
    // One clock handle is passed to every pin, and it is closed only after all pins have stopped.
    EXPECT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
    std::vector<Encoded> streams;
    auto filters = VideoFilters();
    for (int input = 0; input < static_cast<int>(filters.size()); ++input) {
      for (ULONG fourCc : {kFourCcH264, kFourCcX264}) {
        Encoded e{fourCc, input, 0, 0};
        e.recorder = std::make_unique<Recorder>(machine().clock());
        // The chooser accepts only ranges whose SubFormat.Data1 equals this stream's value.
        capture::PinStreamOptions options{filters[input].path, 0,
                                          [fourCc](const KSDATARANGE& r) { return r.SubFormat.Data1 == fourCc; },
                                          true, 8, clock};
        EXPECT_EQ(e.pin->Open(options), "");
        const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(e.pin->format().data());
        e.width = format->VideoInfoHeader.bmiHeader.biWidth;
        // The absolute value is taken because a negative biHeight only marks a top-down picture.
        e.height = std::abs(format->VideoInfoHeader.bmiHeader.biHeight);
        streams.push_back(std::move(e));
      }
    }
    // Pins start only after every pin is open, so all streams cover the same stretch of machine
    // time.
    for (Encoded& e : streams) {
      Recorder* recorder = e.recorder.get();
      e.pin->Start([recorder](const capture::Delivery& d) { (*recorder)(d); });
    }
    RunFor(duration);
    // All pins stop before any recorder is emptied. Empty deliveries are then dropped so that
    // buffer i is picture i, which the key-frame and frame-count checks depend on.
    for (Encoded& e : streams) e.pin->Stop();
    for (Encoded& e : streams) {
      e.buffers = e.recorder->Take();
      std::erase_if(e.buffers, [](const Received& r) { return r.header.DataUsed == 0; });
    }
    ksuser::CloseHandle(clock);
    return streams;
  }

  std::filesystem::path Write(const Encoded& e) {
    // For example, input 2's secondary stream becomes ch2-sub.h264.
    std::filesystem::path path =
        dir_ / ("ch" + std::to_string(e.input) + (e.fourCc == kFourCcH264 ? "-main" : "-sub") + ".h264");
    std::ofstream file(path, std::ios::binary);
    // Payloads are concatenated in delivery order with nothing between them.
    for (const Received& r : e.buffers) file.write(reinterpret_cast<const char*>(r.data.data()), r.data.size());
    return path;
  }

  // The decoded luma planes of a stream, and whatever FFmpeg said while decoding.
  std::vector<std::vector<std::uint8_t>> Decode(const std::filesystem::path& file, const Encoded& e,
                                                std::string* messages) {
    std::filesystem::path luma = file;
    luma.replace_extension(".yuv");
    std::filesystem::path log = file;
    log.replace_extension(".log");
    // With -v error and stderr sent to the log, an empty log means FFmpeg reported no errors.
    RunCommand("ffmpeg -v error -y -i " + file.string() + " -f rawvideo -pix_fmt yuv420p " + luma.string() + " 2>" +
        log.string());
    std::vector<std::uint8_t> said = ReadFile(log);
    *messages = std::string(said.begin(), said.end());
    std::vector<std::uint8_t> all = ReadFile(luma);
    // Planar 4:2:0 as decoded, kept as is (a gray conversion would stretch the luma range).
    std::size_t size = static_cast<std::size_t>(e.width) * e.height;
    // For 704x480, size is 337,920 luma bytes and frame is 506,880; only the first size bytes of
    // each frame are kept, and a trailing partial frame is dropped by the loop bound.
    std::size_t frame = size * 3 / 2;
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t offset = 0; offset + frame <= all.size(); offset += frame) {
      frames.emplace_back(all.begin() + offset, all.begin() + offset + size);
    }
    return frames;
  }

  std::filesystem::path dir_;
};

TEST_F(H264StreamingTest, EveryStreamPlaysAtItsSizeCloseToTheSourceWithTheClockDrawnIn) {
  // Two and a half seconds of machine time; eight streams means four inputs with two streams each.
  std::vector<Encoded> streams = Capture(5 * kSecond / 2);
  ASSERT_EQ(streams.size(), 8u);
  for (const Encoded& e : streams) {
    SCOPED_TRACE("input " + std::to_string(e.input) + (e.fourCc == kFourCcH264 ? " main" : " secondary"));
    EXPECT_EQ(e.width, e.fourCc == kFourCcH264 ? 704 : 352);
    EXPECT_EQ(e.height, e.fourCc == kFourCcH264 ? 480 : 240);
    ASSERT_GE(e.buffers.size(), 60u);

    // Key frames every GOP (30 pictures at the defaults), and only there.
    for (std::size_t i = 0; i < e.buffers.size(); ++i) {
      // The splice-point flag marks a key frame, so buffers 0, 30, 60 and so on must carry it and
      // no others.
      bool key = e.buffers[i].header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
      EXPECT_EQ(key, i % 30 == 0) << "buffer " << i;
      EXPECT_EQ(e.buffers[i].header.DataUsed % 4, 0u);
    }

    std::filesystem::path file = Write(e);
    std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,profile,level,width,height -of "
                            "default=nw=1 " + file.string());
    EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
    EXPECT_NE(probe.find("profile=Baseline"), std::string::npos) << probe;
    EXPECT_NE(probe.find("level=30"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(e.width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(e.height)), std::string::npos) << probe;

    std::string messages;
    std::vector<std::vector<std::uint8_t>> frames = Decode(file, e, &messages);
    EXPECT_EQ(messages, "") << "FFmpeg complained while decoding";
    EXPECT_EQ(frames.size(), e.buffers.size()) << "one decoded picture per delivered buffer";

    // Pictures against their source, with the on-screen text band left out.
    const int band = e.fourCc == kFourCcH264 ? 64 : 48;
    std::map<std::uint32_t, std::vector<std::uint8_t>> bands_by_frame;
    // Every 15th picture is checked (0, 15, 30, 45, ...), at least four with 60 or more buffers.
    // The burned-in code tells which source frame to render for the comparison.
    for (std::size_t i = 0; i < frames.size(); i += 15) {
      auto code = sim::tw5864::ReadBurnedCode(frames[i].data(), e.width, e.width, e.height);
      ASSERT_TRUE(code.has_value()) << "decoded picture " << i << " carries no readable code";
      EXPECT_EQ(code->input, e.input);
      std::vector<std::uint8_t> source = sim::tw5864::RenderTestPattern({e.input, e.width, e.height}, code->frame);
      auto psnr = sim::tw5864::Psnr({frames[i].data(), e.width, source.data(), e.width, e.width, e.height},
                                    sim::tw5864::PixelRect{0, 0, e.width, band});
      ASSERT_TRUE(psnr.has_value());
      EXPECT_GE(*psnr, 35.0) << "decoded picture " << i;
      // The clock line differs from the plain source inside the band.
      auto text = sim::tw5864::ComparePlanes({frames[i].data(), e.width, source.data(), e.width, e.width, band});
      EXPECT_GT(text->maxAbsDifference, 100) << "no text in the band of picture " << i;
      // The map is ordered by source frame, so its first and last entries are the earliest and
      // latest sampled pictures.
      bands_by_frame[code->frame].assign(frames[i].begin(), frames[i].begin() + e.width * band);
    }
    // A second later the clock shows another time.
    ASSERT_GE(bands_by_frame.size(), 3u);
    EXPECT_NE(bands_by_frame.begin()->second, bands_by_frame.rbegin()->second) << "the clock did not advance";
  }
}

}  // namespace
}  // namespace integration
