/*
 * Checks the conversion of the capture chip's 4:2:0 layout, a luma plane followed by interleaved
 * Cb, Cr pairs, into YV12: luma, then a Cr plane, then a Cb plane. ConvertChip420ToYv12Plain
 * serves as the reference; ConvertChip420ToYv12, and ConvertChip420ToYv12With given each split
 * routine this processor can run, must return the same count and write the same bytes on fixed and
 * random pictures, unaligned buffers and destinations too small for the picture. Missing buffers
 * or a zero width must return 0 without writing, and a last test compares the planes with FFmpeg's
 * nv12 to yuv420p conversion.
 */
#include "driver/primitives/yv12_conversion.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "driver/primitives/chroma_split.h"
#include "driver/primitives/yv12_conversion_with.h"
#include "tests/support/external_programs.h"

namespace {

using Bytes = std::vector<UCHAR>;
// Destinations are prefilled with this so bytes past the returned count can be checked as
// unwritten.
constexpr UCHAR kUntouched = 0xEE;

// Keeps the low 8 bits of each generator draw; the fixed seeds in the tests make every picture
// repeatable.
Bytes RandomBytes(std::mt19937& random, size_t nBytes) {
  Bytes bytes(nBytes);
  for (UCHAR& b : bytes) b = static_cast<UCHAR>(random());
  return bytes;
}

// Pairs a split routine with the name printed when its output differs from the reference.
struct Splitter {
  const char* name;
  SPLIT_CHROMA_ROUTINE routine;
};

// Every version this processor can run.
std::vector<Splitter> AvailableSplitters() {
  // The portable version is always listed and SSE2 on every x86-64 build, SSE2 being part of that
  // architecture's baseline; AVX2 and AVX-512BW versions join only when __builtin_cpu_supports
  // reports them, after __builtin_cpu_init has set up the data it reads.
  std::vector<Splitter> splitters = {{"portable", SplitChromaPairsPortable}};
#if defined(__x86_64__)
  splitters.push_back({"sse2", SplitChromaPairsSse2});
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) splitters.push_back({"avx2", SplitChromaPairsAvx2});
  if (__builtin_cpu_supports("avx512bw")) splitters.push_back({"avx512", SplitChromaPairsAvx512});
#endif
  return splitters;
}

// The pairs (B0, C0) and (B1, C1) split into the Cr plane C0, C1 followed by the Cb plane B0, B1.
// Both versions return 12, the 4 x 2 x 3 / 2 bytes of the picture, and the last two bytes of the
// 14-byte buffer stay untouched.
TEST(Yv12ConversionTest, LumaThenCrThenCb) {
  // 4 x 2: eight luma bytes, then two Cb, Cr pairs.
  const Bytes kChip = {1, 2, 3, 4, 5, 6, 7, 8, 0xB0, 0xC0, 0xB1, 0xC1};
  const Bytes kYv12 = {1, 2, 3, 4, 5, 6, 7, 8, 0xC0, 0xC1, 0xB0, 0xB1};
  Bytes fast(14, kUntouched), plain(14, kUntouched);
  EXPECT_EQ(ConvertChip420ToYv12(kChip.data(), 4, 2, fast.data(), 14), 12u);
  EXPECT_EQ(ConvertChip420ToYv12Plain(kChip.data(), 4, 2, plain.data(), 14), 12u);
  Bytes expected = kYv12;
  expected.insert(expected.end(), {kUntouched, kUntouched});
  EXPECT_EQ(fast, expected);
  EXPECT_EQ(plain, expected);
}

// For every limit from 0 to one past the 576-byte picture, the reference writes exactly min(limit,
// 576) bytes and leaves the rest, eight guard bytes included, untouched; each split routine must
// match it byte for byte, so a limit that lands inside a plane cuts every version at the same
// place.
TEST(Yv12ConversionTest, ASmallBufferCutsThePictureAndNothingPastItIsWritten) {
  std::mt19937 random(11);
  const ULONG kWidth = 96, kHeight = 4;  // 384 luma bytes, 96-byte chroma planes
  Bytes chip = RandomBytes(random, kWidth * kHeight * 3 / 2);
  for (ULONG nSize = 0; nSize <= chip.size() + 1; ++nSize) {
    Bytes plain(nSize + 8, kUntouched);
    ULONG nPlain = ConvertChip420ToYv12Plain(chip.data(), kWidth, kHeight, plain.data(), nSize);
    EXPECT_EQ(nPlain, std::min<ULONG>(nSize, static_cast<ULONG>(chip.size())));
    EXPECT_EQ(Bytes(plain.begin() + nPlain, plain.end()), Bytes(plain.size() - nPlain, kUntouched)) << nSize;
    for (const Splitter& splitter : AvailableSplitters()) {
      Bytes fast(nSize + 8, kUntouched);
      EXPECT_EQ(ConvertChip420ToYv12With(splitter.routine, chip.data(), kWidth, kHeight, fast.data(), nSize), nPlain);
      EXPECT_EQ(fast, plain) << splitter.name << " size " << nSize;
    }
  }
}

// Widths 6, 130 and 2 are not multiples of 16, 32 or 64 bytes, so tail handling runs alongside
// full-size pictures; each size gets three trials with fresh random offsets.
TEST(Yv12ConversionTest, EveryVersionMatchesThePlainLoopOnRandomPictures) {
  std::mt19937 random(12);
  const struct {
    ULONG nWidth;
    ULONG nHeight;
  } kSizes[] = {{704, 480}, {704, 576}, {352, 240}, {176, 144}, {6, 2}, {130, 2}, {2, 2}};
  for (const auto& size : kSizes) {
    SCOPED_TRACE(::testing::Message() << size.nWidth << "x" << size.nHeight);
    ULONG nBytes = size.nWidth * size.nHeight * 3 / 2;
    for (int trial = 0; trial < 3; ++trial) {
      // Unaligned source and destination starts.
      size_t nSourceOffset = random() % 64, nDestinationOffset = random() % 64;
      Bytes chip = RandomBytes(random, nBytes + nSourceOffset);
      Bytes plain(nBytes + nDestinationOffset, kUntouched);
      // Reference and routine outputs go behind the same offset into equally sized, equally filled
      // buffers, so comparing whole buffers also checks the bytes before the offset.
      ConvertChip420ToYv12Plain(chip.data() + nSourceOffset, size.nWidth, size.nHeight,
                                plain.data() + nDestinationOffset, nBytes);
      for (const Splitter& splitter : AvailableSplitters()) {
        Bytes fast(nBytes + nDestinationOffset, kUntouched);
        EXPECT_EQ(ConvertChip420ToYv12With(splitter.routine, chip.data() + nSourceOffset, size.nWidth, size.nHeight,
                                           fast.data() + nDestinationOffset, nBytes),
                  nBytes);
        EXPECT_EQ(fast, plain) << splitter.name << " " << size.nWidth << "x" << size.nHeight;
      }
    }
  }
}

// A null source, a null destination or a zero width each return 0; the zero-width call passes one
// buffer as both source and destination, and the last check shows no call wrote to it.
TEST(Yv12ConversionTest, NothingHappensWithoutBuffers) {
  Bytes bytes(16, kUntouched);
  EXPECT_EQ(ConvertChip420ToYv12(nullptr, 4, 2, bytes.data(), 16), 0u);
  EXPECT_EQ(ConvertChip420ToYv12(bytes.data(), 4, 2, nullptr, 16), 0u);
  EXPECT_EQ(ConvertChip420ToYv12(bytes.data(), 0, 2, bytes.data(), 16), 0u);
  EXPECT_EQ(bytes, Bytes(16, kUntouched));
}

// Reads the whole file as bytes; a missing or unreadable file gives an empty vector, which the
// size assertion below then rejects.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The chip's layout is NV12; FFmpeg's own conversion to planar 4:2:0 (luma, Cb, Cr) must hold the
// same planes as our YV12 (luma, Cr, Cb).
TEST(Yv12ConversionTest, AgreesWithFfmpegsConversionOfTheSamePicture) {
  REQUIRE_FFMPEG();
  const ULONG kWidth = 704, kHeight = 480, kLuma = kWidth * kHeight, kPlane = kLuma / 4;
  std::mt19937 random(13);
  Bytes chip = RandomBytes(random, kLuma * 3 / 2);

  // Naming the directory after the process id keeps concurrent runs of this test from sharing
  // files.
  auto directory = std::filesystem::temp_directory_path() / ("yv12_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "in.nv12", std::ios::binary).write(reinterpret_cast<const char*>(chip.data()), chip.size());
  std::string command = "ffmpeg -v error -y -f rawvideo -pix_fmt nv12 -s 704x480 -i " +
                        (directory / "in.nv12").string() + " -f rawvideo -pix_fmt yuv420p " +
                        (directory / "out.yuv").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  Bytes planar = ReadFile(directory / "out.yuv");
  // The directory goes before the size check, so a wrong-sized output does not leave it behind.
  std::filesystem::remove_all(directory);
  ASSERT_EQ(planar.size(), chip.size());

  Bytes yv12(chip.size());
  ASSERT_EQ(ConvertChip420ToYv12(chip.data(), kWidth, kHeight, yv12.data(), static_cast<ULONG>(yv12.size())),
            chip.size());
  // yuv420p stores Cb before Cr, so YV12's Cr plane, bytes kLuma to kLuma + kPlane with kPlane =
  // 704 x 480 / 4 = 84480, is compared with FFmpeg's second chroma plane and YV12's Cb plane with
  // its first.
  EXPECT_TRUE(std::equal(yv12.begin(), yv12.begin() + kLuma, planar.begin())) << "luma";
  EXPECT_TRUE(std::equal(yv12.begin() + kLuma, yv12.begin() + kLuma + kPlane, planar.begin() + kLuma + kPlane)) << "Cr";
  EXPECT_TRUE(std::equal(yv12.begin() + kLuma + kPlane, yv12.end(), planar.begin() + kLuma)) << "Cb";
}

}  // namespace
