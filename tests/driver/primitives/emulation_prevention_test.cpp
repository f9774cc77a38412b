/*
 * Tests emulation-prevention insertion: wherever two zero bytes are followed by a byte of 0 to 3,
 * a 3 is inserted after the pair, and output stops at a byte limit. The same input runs through
 * the plain loop, through the driver's entry TW5864_InsertEmulationPrevention, and through
 * InsertEmulationPreventionWith with each copy-until-escape scanner this processor supports. Fixed
 * cases pin the rule and the limit. Random content checks that decoding the output gives back the
 * source, and that every version matches the plain loop at any offset and limit.
 */
#include "driver/primitives/emulation_prevention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "driver/primitives/emulation_prevention_with.h"
#include "driver/primitives/escape_scan.h"

namespace {

using Bytes = std::vector<UCHAR>;

// A label for messages, paired with the scanner routine to test.
struct Scanner {
  const char* name;
  COPY_UNTIL_ESCAPE_ROUTINE routine;
};

// Every version this processor can run.
std::vector<Scanner> AvailableScanners() {
  std::vector<Scanner> scanners = {{"portable", CopyUntilEscapePortable}};
#if defined(__x86_64__)
  // SSE2 is part of the x86-64 baseline, so it is added without a check.
  scanners.push_back({"sse2", CopyUntilEscapeSse2});
  // Must run before __builtin_cpu_supports gives reliable answers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) scanners.push_back({"avx2", CopyUntilEscapeAvx2});
#endif
  return scanners;
}

// Runs the plain loop (no scanner) or the fast routine with the given scanner into a heap block
// of exactly nLimit bytes, so that the sanitizer build sees any write past the limit.

Bytes Escape(const UCHAR* pSource, size_t nCount, ULONG nLimit, COPY_UNTIL_ESCAPE_ROUTINE scanner) {
  // A limit of 0 still allocates one byte; the routine is told the limit is 0.
  std::unique_ptr<UCHAR[]> destination(new UCHAR[nLimit == 0 ? 1 : nLimit]);
  ULONG nWritten =
      scanner == nullptr
          ? TW5864_InsertEmulationPreventionPlain(destination.get(), pSource, static_cast<ULONG>(nCount), nLimit)
          : InsertEmulationPreventionWith(scanner, destination.get(), pSource, static_cast<ULONG>(nCount), nLimit);
  // No version may report more bytes than the limit.
  EXPECT_LE(nWritten, nLimit);
  return Bytes(destination.get(), destination.get() + nWritten);
}

Bytes Escape(const Bytes& source, ULONG nLimit, COPY_UNTIL_ESCAPE_ROUTINE scanner) {
  return Escape(source.data(), source.size(), nLimit, scanner);
}

// 63 bytes without zeros, the given bytes, then nTrailing more without zeros: the scanners read
// 64-byte blocks, so the given bytes straddle the end of the first one.
Bytes AfterPlainBlock(Bytes middle, size_t nTrailing = 0) {
  // 0x11 is nonzero, so only the given bytes can form a zero pair.
  Bytes bytes(63 + middle.size() + nTrailing, 0x11);
  std::copy(middle.begin(), middle.end(), bytes.begin() + 63);
  return bytes;
}

// "the inserted byte restarts the count": after 0 0 3 the zero count starts again, so six zeros
// give two insertions, not four. A zero pair at the end of the source gets no 3, because nothing
// follows it.
TEST(EmulationPreventionTest, InsertsThePreventionByteExactlyWhereTheRuleSays) {
  const ULONG kNoLimit = 1000;
  const struct {
    const char* name;
    Bytes source;
    ULONG nLimit;
    Bytes expected;
  } kCases[] = {
      {"two zero pairs", {0, 0, 0, 0, 1}, kNoLimit, {0, 0, 3, 0, 0, 3, 1}},
      {"each small value", {0, 0, 2, 7, 0, 0, 3, 0, 0, 1}, kNoLimit, {0, 0, 3, 2, 7, 0, 0, 3, 3, 0, 0, 3, 1}},
      {"four and above pass", {0, 0, 4, 0, 0, 0xFF}, kNoLimit, {0, 0, 4, 0, 0, 0xFF}},
      {"trailing zero pair", {5, 0, 0}, kNoLimit, {5, 0, 0}},
      {"single zeros", {0, 1, 0, 2, 0, 3}, kNoLimit, {0, 1, 0, 2, 0, 3}},
      {"the inserted byte restarts the count", {0, 0, 0, 0, 0, 0}, kNoLimit, {0, 0, 3, 0, 0, 3, 0, 0}},
      {"empty", {}, kNoLimit, {}},
      {"limit before the prevention byte", {0, 0, 1}, 2, {0, 0}},
      {"limit right after the prevention byte", {0, 0, 1}, 3, {0, 0, 3}},
      {"zero pair across a block end, source ending", AfterPlainBlock({0, 0, 1}), kNoLimit,
       AfterPlainBlock({0, 0, 3, 1})},
      {"zero pair across a block end, source going on", AfterPlainBlock({0, 0, 1, 0, 0, 2}, 70), kNoLimit,
       AfterPlainBlock({0, 0, 3, 1, 0, 0, 3, 2}, 70)},
      {"limit 0", {1, 2}, 0, {}},
      {"limit in plain data", {9, 8, 7, 6}, 3, {9, 8, 7}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The plain loop is the reference; every scanner must agree with it on each case.
    EXPECT_EQ(Escape(c.source, c.nLimit, nullptr), c.expected) << "plain: " << c.name;
    for (const Scanner& scanner : AvailableScanners()) {
      EXPECT_EQ(Escape(c.source, c.nLimit, scanner.routine), c.expected) << scanner.name << ": " << c.name;
    }
  }
  UCHAR byte = 0;
  // A null destination or a null source writes nothing and returns 0.
  EXPECT_EQ(TW5864_InsertEmulationPrevention(nullptr, &byte, 1, 1), 0u);
  EXPECT_EQ(TW5864_InsertEmulationPrevention(&byte, nullptr, 1, 1), 0u);
}

enum class Content { kRandom, kFrequentZeroRuns, kAllZero, kZerosAndSmallValues };

Bytes MakeContent(std::mt19937& random, Content content, size_t nBytes) {
  Bytes bytes(nBytes);
  for (size_t i = 0; i < nBytes; ++i) {
    switch (content) {
      case Content::kRandom:
        bytes[i] = static_cast<UCHAR>(random());
        break;
      case Content::kAllZero:
        bytes[i] = 0;
        break;
      case Content::kZerosAndSmallValues:
        // Half zeros, the rest 0 to 4: 0 to 3 after a pair trigger an insertion and 4 is the first
        // value that does not.
        bytes[i] = random() % 2 == 0 ? 0 : static_cast<UCHAR>(random() % 5);
        break;
      case Content::kFrequentZeroRuns:
        if (random() % 40 == 0) {
          // Runs from a single zero up to past the 32-byte run step.
          size_t nRun = 1 + random() % (random() % 4 == 0 ? 100 : 6);
          // The run advances i itself; i is left on the byte after the run, which the outer
          // increment then moves past.
          for (size_t k = 0; k < nRun && i < nBytes; ++k) bytes[i++] = 0;
          if (i < nBytes) bytes[i] = static_cast<UCHAR>(random() % 6);
        } else {
          bytes[i] = static_cast<UCHAR>(random());
        }
        break;
    }
  }
  return bytes;
}

// Undoing the escape gives the source back, and no start-code prefix is left in the output.
TEST(EmulationPreventionTest, PlainLoopOutputDecodesToItsSourceAndHoldsNoStartCode) {
  std::mt19937 random(21);
  for (Content content :
       {Content::kRandom, Content::kFrequentZeroRuns, Content::kAllZero, Content::kZerosAndSmallValues}) {
    Bytes source = MakeContent(random, content, 5000);
    // 8000 is more than any 5000-byte source can need: each insertion takes at least two source
    // zeros, so there are at most 2500 insertions.
    Bytes escaped = Escape(source, 8000, nullptr);
    Bytes decoded;
    int nZeros = 0;
    for (size_t i = 0; i < escaped.size(); ++i) {
      // After two zeros the next byte must be above 2; a 3 there is an inserted byte, so it is
      // dropped and the zero count starts again.
      if (nZeros == 2) {
        EXPECT_GT(escaped[i], 2) << "start-code prefix at " << i;
        if (escaped[i] == 3) {
          nZeros = 0;
          continue;
        }
      }
      decoded.push_back(escaped[i]);
      nZeros = escaped[i] == 0 ? nZeros + 1 : 0;
    }
    EXPECT_EQ(decoded, source);
  }
}

TEST(EmulationPreventionTest, EveryVersionMatchesThePlainLoopWhereverTheLimitCuts) {
  std::mt19937 random(22);
  for (Content content :
       {Content::kRandom, Content::kFrequentZeroRuns, Content::kAllZero, Content::kZerosAndSmallValues}) {
    for (int trial = 0; trial < 150; ++trial) {
      // One trial in four uses a short source under 200 bytes; the rest go up to 6000.
      size_t nBytes = random() % 4 == 0 ? random() % 200 : random() % 6000;
      // An unaligned start for the source.
      Bytes padded = MakeContent(random, content, nBytes + 64);
      // The 64 extra bytes let the source start at any of 64 offsets and still have nBytes
      // readable after it.
      const UCHAR* pSource = padded.data() + random() % 64;
      // Each insertion needs two source bytes before it, so n * 3 / 2 + 2 bytes always fit the
      // whole output and nFull is its full length.
      ULONG nFull = static_cast<ULONG>(Escape(pSource, nBytes, static_cast<ULONG>(nBytes * 3 / 2 + 2), nullptr).size());
      // Full length, room to spare, two random cuts and a cut within about the first 64-byte
      // block.
      ULONG kLimits[] = {nFull, nFull + 7, static_cast<ULONG>(random() % (nFull + 1)),
                         static_cast<ULONG>(random() % (nFull + 1)), static_cast<ULONG>(random() % 70)};
      for (ULONG nLimit : kLimits) {
        Bytes expected = Escape(pSource, nBytes, nLimit, nullptr);
        for (const Scanner& scanner : AvailableScanners()) {
          ASSERT_EQ(Escape(pSource, nBytes, nLimit, scanner.routine), expected)
              << scanner.name << " content " << static_cast<int>(content) << " size " << nBytes << " limit " << nLimit;
        }
      }
    }
  }
}

// Whatever scanner the entry point uses, its output must equal the plain loop's.
TEST(EmulationPreventionTest, TheDriversEntryMatchesThePlainLoop) {
  std::mt19937 random(23);
  Bytes source = MakeContent(random, Content::kFrequentZeroRuns, 3000);
  // 5000 bytes exceed the 4500 that 3000 source bytes can need at most.
  Bytes fast(5000), plain(5000);
  ULONG nFast = TW5864_InsertEmulationPrevention(fast.data(), source.data(), 3000, 5000);
  ULONG nPlain = TW5864_InsertEmulationPreventionPlain(plain.data(), source.data(), 3000, 5000);
  ASSERT_EQ(nFast, nPlain);
  EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + nFast, plain.begin()));
}

}  // namespace
