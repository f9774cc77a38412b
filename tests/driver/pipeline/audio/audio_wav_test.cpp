// The delivered audio judged by ffprobe and ffmpeg: written to a .wav file, it is 16-bit mono PCM
// at the pin's rate and carries the input's tone at its frequency.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "sim/tw5864/sources/tone.h"
#include "tests/driver/pipeline/audio/audio_card_fixture.h"
#include "tests/support/external_programs.h"

namespace audio_testing {
namespace {

using sim::tw5864::BoardConfig;

// Reads the whole file as raw bytes, so the tool output comes back exactly as it was written, line
// ends included.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command with its output (both streams) going to a file, and returns that output.
std::string RunTool(const std::string& command, const std::filesystem::path& output) {
  // The path is quoted for the shell, and `2>&1` comes after the redirection so that stderr goes
  // to the same file. When the exit status is nonzero, the failure shows the command line and its
  // output, but the output is still returned so the caller's own checks run too.
  const std::string line = command + " >'" + output.string() + "' 2>&1";
  EXPECT_EQ(std::system(line.c_str()), 0) << line << "\n" << ReadText(output);
  return ReadText(output);
}

// Writes the low byte first, as RIFF fields are little-endian. For example 8000 (0x1F40) is
// written as 0x40 then 0x1F. Callers pass values that fit in 16 bits.
void Put16(std::ofstream& out, unsigned value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
  out.write(bytes, 2);
}

// Writes the low half first, so a 32-bit field is little-endian byte for byte.
void Put32(std::ofstream& out, unsigned value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A canonical RIFF/WAVE file of 16-bit mono PCM.
void WriteWav(const std::filesystem::path& path, const std::vector<SHORT>& samples, unsigned rate) {
  std::ofstream out(path, std::ios::binary);
  // Two bytes per mono 16-bit sample.
  const unsigned dataBytes = static_cast<unsigned>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts everything after this field: "WAVE" (4 bytes), the fmt chunk header (8)
  // and body (16), and the data chunk header (8). That makes 36 bytes plus the samples.
  Put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  // Length of the fmt chunk body, 16 bytes for plain PCM.
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, rate);
  // Byte rate is the sample rate times the 2-byte block, e.g. 16000 Hz gives 32000 bytes a second;
  // the next two fields are the block size and the bits per sample.
  Put32(out, rate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out.write("data", 4);
  Put32(out, dataBytes);
  // The cast to unsigned short keeps the two's-complement bit pattern, so negative samples are
  // written as their 16-bit form.
  for (SHORT sample : samples) Put16(out, static_cast<unsigned short>(sample));
}

// The number that ffmpeg printed as "label: number" (first channel), or -1.
double Reported(const std::string& text, const std::string& label) {
  // Only the first match counts. strtod skips the blanks after the colon, and text with no number
  // after the label reads as 0.
  const size_t at = text.find(label + ":");
  if (at == std::string::npos) return -1;
  return std::strtod(text.c_str() + at + label.size() + 1, nullptr);
}

class AudioWavTest : public AudioCardTest {
 protected:
  void SetUp() override {
    AudioCardTest::SetUp();
    REQUIRE_FFMPEG();
    // The process id in the folder name keeps test processes that run at the same time from
    // sharing files.
    folder_ = std::filesystem::temp_directory_path() / ("capdrv_audio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing in TearDown.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    AudioCardTest::TearDown();
  }

  std::filesystem::path folder_;
};

TEST_F(AudioWavTest, AWrittenWaveFileCarriesTheInputsToneAtBothRates) {
  Boot(BoardConfig::FourInput());
  OpenPin(2, 8000);
  OpenPin(3, 16000);
  StartAudio(0xC);
  // 5 * 8000 / 249 is 160 chip blocks of 249 samples, 39840 samples or just under five seconds at
  // 8 kHz.
  ServeBlocks(2, 5 * 8000 / 249);  // five seconds

  for (const auto& pin : pins_) {
    const unsigned rate = pin->context.SamplesPerSecond;
    SCOPED_TRACE("rate " + std::to_string(rate));
    const std::filesystem::path wav = folder_ / ("input" + std::to_string(pin->input) + ".wav");
    WriteWav(wav, pin->Samples(), rate);

    const std::string streams = RunTool("ffprobe -v error -show_streams '" + wav.string() + "'", folder_ / "probe.txt");
    EXPECT_NE(streams.find("codec_name=pcm_s16le"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=" + std::to_string(rate)), std::string::npos) << streams;
    EXPECT_NE(streams.find("channels=1"), std::string::npos) << streams;

    const std::string stats =
        RunTool("ffmpeg -nostdin -hide_banner -i '" + wav.string() + "' -af astats -f null -", folder_ / "stats.txt");
    const double crossings = Reported(stats, "Zero crossings");
    const double samples = Reported(stats, "Number of samples");
    ASSERT_GT(crossings, 0) << stats;
    ASSERT_GT(samples, rate) << stats;
    // A tone crosses zero twice a cycle, so cycles per sample times the rate gives hertz. For
    // example, 1000 crossings in 8000 samples at 8000 Hz measure 500 Hz.
    const double measured = crossings / 2 * rate / samples;
    const double tone = sim::tw5864::ToneFrequencyHz(static_cast<int>(pin->input));
    EXPECT_NEAR(measured, tone, tone * 0.01);
  }
}

}  // namespace
}  // namespace audio_testing
