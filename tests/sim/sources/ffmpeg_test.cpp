// The pattern judged by a tool nobody here wrote: ffmpeg must accept it as a 4:2:0 picture, and
// the burned-in code must come back out of ffmpeg's PNG and H.264 round trips.

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>

#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/sim/sources/test_support.h"
#include "tests/support/external_programs.h"

namespace sim::tw5864 {
namespace {

using testing::ScratchDirectory;

// Writes the bytes in binary mode and returns the stream state afterwards, so a failed open and a
// short write both give false.
bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Reads the whole file as bytes; a missing file gives an empty vector, which the size checks in
// the tests then turn into a failure.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs ffmpeg with the given arguments; paths are passed already quoted.
int RunFfmpeg(std::initializer_list<std::string> arguments) {
  // -nostdin keeps ffmpeg from reading the terminal, -y overwrites earlier outputs in the scratch
  // directory, and -loglevel error limits its output to errors. Each argument is appended after
  // one space, so one argument may hold several options.
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y";
  for (const std::string& argument : arguments) {
    command += ' ';
    command += argument;
  }
  // The tests compare the shell's returned status with 0, which is what a successful ffmpeg run
  // gives.
  return std::system(command.c_str());
}

// Wraps the path in single quotes so the shell passes it as one argument even when it contains
// spaces.
std::string Quoted(const std::filesystem::path& path) {
  std::string quoted;
  quoted += '\'';
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

class FfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FFMPEG();
    ASSERT_TRUE(scratch_.Valid());
  }
  ScratchDirectory scratch_;
};

// Raw I420 at 704x480 goes to PNG and back as 8-bit grey, so the code must survive the colour
// conversion both ways. The grey output is the luma that ReadBurnedCode needs, exactly 704*480
// bytes.
TEST_F(FfmpegTest, ConvertsAPictureToPngThatStillCarriesTheCode) {
  const auto picture = RenderTestPattern({2, 704, 480, LineStandard::k525}, 4321);
  ASSERT_TRUE(WriteFile(scratch_ / "in.yuv", picture));
  ASSERT_EQ(RunFfmpeg({"-f rawvideo -pix_fmt yuv420p -s 704x480 -i", Quoted(scratch_ / "in.yuv"),
                       Quoted(scratch_ / "out.png")}),
            0);
  ASSERT_GT(std::filesystem::file_size(scratch_ / "out.png"), 0u);

  ASSERT_EQ(RunFfmpeg({"-i", Quoted(scratch_ / "out.png"), "-f rawvideo -pix_fmt gray",
                       Quoted(scratch_ / "back.y")}),
            0);
  const auto luma = ReadFile(scratch_ / "back.y");
  ASSERT_EQ(luma.size(), 704u * 480u);
  EXPECT_EQ(ReadBurnedCode(luma.data(), 704, 704, 480), BurnedCodeFor(2, 4321));
}

// Lossy coding at the coarsest quantiser the encoder is driven with, at the full and the half
// size, with the counter crossing its wrap.
TEST_F(FfmpegTest, CodeSurvivesH264AtQp36) {
  // The test is skipped unless ffmpeg lists libx264 among its encoders.
  REQUIRE_EXTERNAL_PROGRAM(std::system("ffmpeg -hide_banner -encoders 2>/dev/null | grep -q libx264") == 0,
                           "ffmpeg's H.264 encoder");
  constexpr int kFrames = 6;
  // Starting three frames before kBurnedFrameModulus makes the six frames cross the wrap: three
  // come before the modulus and three start at it.
  constexpr std::uint32_t kFirstFrame = kBurnedFrameModulus - 3;
  for (const testing::Size size : {testing::Size{704, 480}, testing::Size{352, 240}}) {
    const PatternRequest request{13, size.width, size.height, LineStandard::k525};
    // All six pictures are concatenated into one raw clip; rawvideo splits the clip back into
    // frames by the size given with -s.
    std::vector<std::uint8_t> clip;
    for (int i = 0; i < kFrames; ++i) {
      const auto picture = RenderTestPattern(request, kFirstFrame + i);
      clip.insert(clip.end(), picture.begin(), picture.end());
    }
    ASSERT_TRUE(WriteFile(scratch_ / "clip.yuv", clip));
    const std::string dimensions = std::to_string(size.width) + "x" + std::to_string(size.height);
    // A baseline-profile stream at a fixed QP of 36 is the lossy coding the code must survive.
    ASSERT_EQ(RunFfmpeg({"-f rawvideo -pix_fmt yuv420p -s", dimensions, "-i",
                         Quoted(scratch_ / "clip.yuv"), "-c:v libx264 -profile:v baseline -qp 36",
                         Quoted(scratch_ / "clip.h264")}),
              0);
    ASSERT_EQ(RunFfmpeg({"-i", Quoted(scratch_ / "clip.h264"), "-f rawvideo -pix_fmt yuv420p",
                         Quoted(scratch_ / "decoded.yuv")}),
              0);
    const auto decoded = ReadFile(scratch_ / "decoded.yuv");
    // Each decoded frame is one packed I420 picture, so frame i starts at i * I420FrameSize; at
    // 352x240 that is 126720 bytes. The size check also requires that all six frames came back.
    const std::size_t frameBytes = I420FrameSize(size.width, size.height);
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      EXPECT_EQ(
          ReadBurnedCode(decoded.data() + frameBytes * i, size.width, size.width, size.height),
          BurnedCodeFor(13, kFirstFrame + i))
          << dimensions << " frame " << i;
    }
  }
}

}  // namespace
}  // namespace sim::tw5864
