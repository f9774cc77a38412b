// The encoder input engine's ring and the H.264 engine with its placeholder slice data, which
// ffmpeg must decode after the driver's own headers.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/tw5864/h264/real_slice_encoder.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/sim/model/card_fixture.h"
#include "tests/sim/model/card_programming.h"
#include "tests/sim/model/h264_headers.h"

namespace sim::tw5864::testing {
namespace {

// The fixture programs the encoder input engine and single H.264 pictures through the card's
// registers, in the same order the driver's start-up and scheduler use.
class EncoderTest : public CardTest {
 protected:
  ReadFn Reader() { return [this](std::uint32_t o) { return Read(o); }; }
  WriteFn Writer() { return [this](std::uint32_t o, std::uint32_t v) { Write(o, v); }; }

  // The video start's encoder input engine set-up of the four-input board.
  void StartInputEngine() {
    // Each listed register is zeroed before set-up; 0x9014 and 0x9018 then get 0x3BD below.
    for (std::uint32_t offset : {0x0028u, 0x9004u, 0x9000u, 0x9020u, 0x9024u, 0x9008u, 0x9010u, 0x9014u, 0x0D00u,
                                 0x0D04u, 0x9018u}) {
      Write(offset, 0);
    }
    Write(0x0D50, 0xFFFF);
    Write(0x9014, 0x3BD);
    Write(0x9018, 0x3BD);
    // The encoder schedule puts inputs 0-3 in slots 0, 4, 8 and 12, each with a full 30-bit mask,
    // and leaves the other slots with empty masks.
    LoadSchedule(Reader(), Writer(), reg::kInputEngineHold, reg::kInputEngineSlotInputs, reg::kInputEngineMaskFirst,
                 kFourInputEncoderSlots, kFourInputEncoderMasks);
    Write(0x0D54, Read(0x0D50));
    Write(reg::kEncoderRunning, 0xFFFF);
    Write(0x9004, 0xF);
    Write(reg::kInputEngineEnable, 0xF);
  }
  // Each input owns a 2-bit field at bit 2 * input; input 1, for example, reads bits 2-3.
  int Field(std::uint32_t offset, int input) { return static_cast<int>((Read(offset) >> (2 * input)) & 3); }

  // One picture as the driver's scheduler programs it; returns the engine's length in bits.
  std::uint32_t Encode(int input, int pending, bool idr, int header_bits, int qp, int width, int height,
                       int parity, bool secondary) {
    Write(reg::kEncoderBlockControl, 0x5F);
    Write(reg::kEncoderInput, static_cast<std::uint32_t>(input) | 0x320);
    // 704 x 480 gives 44 and 30 macroblocks, written as 0x2C1E.
    Write(reg::kEncoderMacroblocks, static_cast<std::uint32_t>(((width / 16) << 8) | (height / 16)));
    const std::uint32_t d = secondary ? 2 : 0;
    // The low field gets parity + d and bits 12 and up get the other parity + d. Parity 0 on the
    // primary gives 0x1000; parity 1 on the secondary (d = 2) gives 0x2003.
    Write(reg::kEncoderReference,
          (static_cast<std::uint32_t>(parity) + d) | (((static_cast<std::uint32_t>(~parity) & 1) + d) << 12));
    // Bits 12-13 hold the slot after the pending one, modulo 4: pending 3 gives 4 << 12, which the
    // mask turns into 0.
    Write(reg::kEncoderFrame, (static_cast<std::uint32_t>(pending + 1) << 12) & 0x3000);
    // QP goes in the low byte, and the header's trailing bit count (bits mod 32) with bit 7 set
    // goes in the next byte. An 81-bit header with QP 26 gives 17 | 0x80 = 0x91, so the write is
    // 0x911A.
    Write(reg::kEncoderQpOffset, static_cast<std::uint32_t>(qp) | ((static_cast<std::uint32_t>(header_bits % 32) | 0x80) << 8));
    Write(reg::kEncoderMode, idr ? 8 : 0xAC);
    // The counter and clock are sampled before the start pulse, so the wait ends on exactly this
    // picture and the latency covers only its run.
    const std::uint64_t done = card_->counters().encodes_completed.load();
    const SimTime started = clock().Now();
    Write(reg::kEncoderStart, 0x8000);
    Write(reg::kEncoderStart, 0);
    EXPECT_TRUE(RunUntil([&] { return card_->counters().encodes_completed.load() == done + 1; }));
    last_latency_ = clock().Now() - started;
    // Completion must raise status bit 1; it is cleared by writing it back, and the completion is
    // acknowledged before the length is read.
    EXPECT_EQ(Read(reg::kInterruptStatus) & 2, 2u);
    Write(reg::kInterruptStatus, 2);
    Write(reg::kCompletionAck, 1);
    return Read(reg::kEncoderLength);
  }
  std::vector<std::uint32_t> EngineWords(std::uint32_t bits) {
    std::vector<std::uint32_t> words;
    // Reads one word more than bits / 32 so a partial trailing word is included; 81 bits gives 3
    // words and 64 bits also gives 3.
    for (std::uint32_t i = 0; i < (bits + 32) / 32; ++i) {
      const std::uint8_t* p = common_->data() + 4 * i;
      // Words are assembled big-endian from the start of the common buffer, the order JoinSlice
      // expects.
      words.push_back((std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
    }
    return words;
  }
  void PlugWithCommonBuffer() {
    Plug();
    common_ = &Allocate(0x100000);
    // All 32 registers from 0x18080 to 0x180FC point at the same buffer, so any of them the engine
    // picks writes where EngineWords reads.
    for (std::uint32_t o = 0x18080; o <= 0x180FC; o += 4) Write(o, common_->physical());
  }

  // Set only by PlugWithCommonBuffer; EngineWords dereferences it, so that call must come first.
  HostBuffer* common_ = nullptr;
  // Simulated time from the start pulse to the completion of the most recent Encode.
  SimTime last_latency_ = 0;
};

TEST_F(EncoderTest, InputRingFillsFromEmptyDropsWhenFullAndFollowsTheConsumedSlot) {
  PlugWithCommonBuffer();
  StartInputEngine();
  // The four-slot ring reads empty when next-write is one past consumed, and full when the two are
  // equal (checked below), so it holds at most three frames.
  EXPECT_EQ(Field(reg::kEncoderNextWrite, 0), (Field(reg::kEncoderConsumed, 0) + 1) & 3) << "empty after start";
  ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[0].load() == 1; }));
  EXPECT_NE(Field(reg::kEncoderNextWrite, 0), (Field(reg::kEncoderConsumed, 0) + 1) & 3) << "a frame is ready";
  // Nobody consumes: three frames fill the ring, the next ones are dropped.
  ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames_dropped[0].load() == 2; }));
  EXPECT_EQ(card_->counters().input_frames[0].load(), 3u);
  EXPECT_EQ(Field(reg::kEncoderNextWrite, 0), Field(reg::kEncoderConsumed, 0));
  // The driver skips a frame: consumed + 1; the engine writes again.
  const int consumed = Field(reg::kEncoderConsumed, 0);
  // Only input 0's 2-bit field is changed; the other inputs' fields are written back as read.
  Write(reg::kEncoderConsumed, (Read(reg::kEncoderConsumed) & ~3u) | static_cast<std::uint32_t>((consumed + 1) & 3));
  ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[0].load() == 4; }));
  // The H.264 engine records the slot it encodes as consumed.
  const int pending = Field(reg::kEncoderConsumed, 0);
  Encode(0, pending, true, 81, 26, 704, 480, 0, false);
  // Encode itself never writes kEncoderConsumed, so the advance to pending + 1 comes from the
  // engine.
  EXPECT_EQ(Field(reg::kEncoderConsumed, 0), (pending + 1) & 3);
  EXPECT_EQ(card_->misprogramming_count(), 0u);
}

TEST_F(EncoderTest, LatencyFollowsTheMacroblockCount) {
  PlugWithCommonBuffer();
  StartInputEngine();
  ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[1].load() == 2; }));
  Encode(1, Field(reg::kEncoderConsumed, 1), true, 81, 26, 704, 480, 0, false);
  // 704 x 480 is 1320 macroblocks and 352 x 240 is 330, a quarter as many, so 2 ms shrinks to 0.5
  // ms.
  EXPECT_EQ(last_latency_, 2 * kTicksPerMillisecond);
  Encode(1, Field(reg::kEncoderConsumed, 1) - 1, true, 81, 26, 352, 240, 0, true);
  EXPECT_EQ(last_latency_, kTicksPerMillisecond / 2);
}

// Stderr is merged into the output, and a non-zero exit status is appended, so a failing command
// never yields an empty string.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "cannot run: " + command;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = pclose(pipe);
  if (status != 0) output += "\nexit status " + std::to_string(status);
  return output;
}

// Decodes an Annex B stream with ffmpeg into packed I420 pictures; any message ffmpeg prints fails
// the test.
std::vector<std::uint8_t> DecodeWithFfmpeg(const std::vector<std::uint8_t>& stream) {
  // The per-process directory keeps concurrent test processes apart; it is removed once the output
  // has been read.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tw5864_model_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path h264 = dir / "stream.h264";
  const std::filesystem::path yuv = dir / "decoded.yuv";
  std::ofstream(h264, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                              static_cast<std::streamsize>(stream.size()));
  // With -v error and -xerror, ffmpeg prints only errors and stops at the first, so an empty log
  // means a clean decode.
  const std::string log = RunCommand("ffmpeg -nostdin -v error -xerror -i " + h264.string() +
                                     " -f rawvideo -pix_fmt yuv420p -y " + yuv.string());
  EXPECT_EQ(log, "") << "ffmpeg reported problems";
  std::ifstream decoded(yuv, std::ios::binary);
  // If ffmpeg wrote nothing, this is empty and the size assertion in the caller fails.
  std::vector<std::uint8_t> pictures((std::istreambuf_iterator<char>(decoded)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  return pictures;
}

TEST_F(EncoderTest, PlaceholderOutputAfterTheDriversHeadersDecodesWithFfmpeg) {
  PlugWithCommonBuffer();
  StartInputEngine();
  // The headers the driver writes, checked against the bytes it must produce.
  const Bits sps = SequenceParameterSet(704, 480);
  ASSERT_EQ(sps.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x27, 0x42, 0, 0x1E, 0x8C, 0x8C, 0x40, 0x58, 0x1E, 0x88}));
  ASSERT_EQ(PictureParameterSet(26).bytes(), (std::vector<std::uint8_t>{0, 0, 0, 1, 0x28, 0xCE, 0x38, 0x80}));
  // The IDR header for frame 0 is 81 bits and the P header for frame 1 is 77 bits, neither a
  // multiple of 32, so the join must merge a partial word.
  ASSERT_EQ(SliceHeader(0, 0, true).size(), 81u);
  ASSERT_EQ(SliceHeader(1, 0, false).size(), 77u);

  std::vector<std::uint8_t> stream;
  Append(stream, sps);
  Append(stream, PictureParameterSet(26));
  constexpr int kPictures = 6;
  int parity = 0;
  for (int frame = 0; frame < kPictures; ++frame) {
    const std::uint64_t captured = card_->counters().input_frames[0].load();
    ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[0].load() > captured; }));
    // Frame numbers run 0, 1, 2, 0, 1, 2, with an IDR at pictures 0 and 3.
    const bool idr = frame % 3 == 0;  // a GOP of three
    const int frame_number = frame % 3;
    const Bits header = SliceHeader(frame_number, 0, idr);
    const std::uint32_t bits = Encode(0, Field(reg::kEncoderConsumed, 0), idr, static_cast<int>(header.size()), 26,
                                      704, 480, parity, false);
    // Alternating parity swaps the two reference fields that Encode programs for each picture.
    parity ^= 1;
    ASSERT_GT(bits, header.size() % 32);
    const std::vector<std::uint32_t> words = EngineWords(bits);
    // The top header.size() % 32 bits of the first word must be zero (17 bits for an 81-bit
    // header), because JoinSlice fills them from the header's last partial word.
    EXPECT_EQ(words[0] >> (32 - header.size() % 32), 0u) << "the header's bits are left to the driver";
    const std::vector<std::uint8_t> slice = JoinSlice(header, words, bits);
    stream.insert(stream.end(), slice.begin(), slice.end());
  }
  EXPECT_EQ(card_->misprogramming_count(), 0u) << ::testing::PrintToString(card_->MisprogrammingMessages());

  const std::vector<std::uint8_t> pictures = DecodeWithFfmpeg(stream);
  // An I420 picture is 704 * 480 * 1.5 = 506880 bytes.
  const std::size_t picture_bytes = 704 * 480 * 3 / 2;
  ASSERT_EQ(pictures.size(), kPictures * picture_bytes);
  for (std::uint8_t sample : pictures) ASSERT_EQ(sample, 128) << "the placeholder's flat grey";
}

TEST_F(EncoderTest, RealEncoderOutputDecodesToTheSourcePictures) {
  PlugWithCommonBuffer();
  // The real slice encoder is installed before the engines start, so every picture below goes
  // through it.
  card_->SetSliceEncoder(MakeRealSliceEncoder());
  StartInputEngine();
  std::vector<std::uint8_t> stream;
  Append(stream, SequenceParameterSet(704, 480));
  Append(stream, PictureParameterSet(26));
  constexpr int kPictures = 8;
  constexpr int kGop = 4;
  int parity = 0;
  for (int frame = 0; frame < kPictures; ++frame) {
    const std::uint64_t captured = card_->counters().input_frames[0].load();
    ASSERT_TRUE(RunUntil([&] { return card_->counters().input_frames[0].load() > captured; }));
    const bool idr = frame % kGop == 0;
    const Bits header = SliceHeader(frame % kGop, 0, idr);
    const std::uint32_t bits = Encode(0, Field(reg::kEncoderConsumed, 0), idr, static_cast<int>(header.size()), 26,
                                      704, 480, parity, false);
    parity ^= 1;
    const std::vector<std::uint8_t> slice = JoinSlice(header, EngineWords(bits), bits);
    stream.insert(stream.end(), slice.begin(), slice.end());
  }
  EXPECT_EQ(card_->misprogramming_count(), 0u) << ::testing::PrintToString(card_->MisprogrammingMessages());

  const std::vector<std::uint8_t> pictures = DecodeWithFfmpeg(stream);
  const std::size_t picture_bytes = 704 * 480 * 3 / 2;
  ASSERT_EQ(pictures.size(), kPictures * picture_bytes);
  for (int i = 0; i < kPictures; ++i) {
    const std::uint8_t* luma = pictures.data() + i * picture_bytes;
    // The code burned into each decoded picture gives its input and source frame number, which
    // selects the test pattern to re-render for comparison.
    std::optional<BurnedCode> code = ReadBurnedCode(luma, 704, 704, 480);
    ASSERT_TRUE(code) << "picture " << i;
    EXPECT_EQ(code->input, 0);
    std::vector<std::uint8_t> source = RenderTestPattern(PatternRequest{0, 704, 480, LineStandard::k525}, code->frame);
    std::optional<double> psnr = Psnr(PlanePair{luma, 704, source.data(), 704, 704, 480});
    ASSERT_TRUE(psnr);
    // At least 35 dB against the re-rendered source.
    EXPECT_GE(*psnr, 35.0) << "picture " << i;
  }
}

}  // namespace
}  // namespace sim::tw5864::testing
