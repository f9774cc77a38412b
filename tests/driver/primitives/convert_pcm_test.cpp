/*
 * Tests TW5864_ConvertPcm, which converts interleaved PCM between channel counts, 8- and 16-bit
 * depths and sample rates. Convert calls it twice. The first call passes no destination, returns
 * FALSE and stores the size needed. The second call converts into a buffer of exactly that size.
 * The cases cover the size report, refusal of formats it cannot handle with size and buffer left
 * as they were, and 8-bit and 16-bit depth changes. They also cover keeping, dropping and
 * duplicating channels, raising and lowering rates, and failures injected into pool allocation.
 * PrimitivesTest clears injected faults, restores the pool hooks and checks for leaks after each
 * test.
 */
#include "driver/primitives/convert_pcm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "platform/kernel/pool.h"
#include "tests/driver/primitives/primitives_fixture.h"

namespace {

using primitives_test::PrimitivesTest;
using Bytes = std::vector<UCHAR>;
// Pre-filled into output buffers, to show which bytes a call wrote.
constexpr UCHAR kUntouched = 0xEE;

// Packs the samples into bytes in host byte order.
Bytes Pcm16(std::initializer_list<SHORT> samples) {
  Bytes bytes(samples.size() * 2);
  std::memcpy(bytes.data(), std::data(samples), bytes.size());
  return bytes;
}

// Reverses Pcm16; an odd trailing byte is dropped.
std::vector<SHORT> Samples16(const Bytes& bytes) {
  std::vector<SHORT> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct PcmFormat {
  ULONG nChannels;
  ULONG nBits;
  ULONG nRate;
};

// Asks for the size, then converts into a buffer of exactly that size.
struct Conversion {
  // The result of the converting call; out holds what it wrote, or the marker where it wrote
  // nothing.
  BOOLEAN bConverted = FALSE;
  Bytes out;
};

Conversion Convert(const Bytes& source, PcmFormat from, PcmFormat to) {
  ULONG nBytes = 0;
  // The size query must report FALSE even though it succeeds in filling nBytes.
  EXPECT_EQ(TW5864_ConvertPcm(source.data(), static_cast<ULONG>(source.size()), from.nChannels, from.nBits, from.nRate,
                              nullptr, &nBytes, to.nChannels, to.nBits, to.nRate),
            FALSE);
  Conversion result;
  result.out.assign(nBytes, kUntouched);
  ULONG nSize = nBytes;
  result.bConverted = TW5864_ConvertPcm(source.data(), static_cast<ULONG>(source.size()), from.nChannels, from.nBits,
                                        from.nRate, result.out.data(), &nSize, to.nChannels, to.nBits, to.nRate);
  // A successful conversion reports the same size the query gave.
  EXPECT_EQ(nSize, nBytes);
  return result;
}

TEST_F(PrimitivesTest, ConverterReportsTheSizeItNeeds) {
  Bytes source(4096);
  ULONG nBytes = 0;
  // 4096 bytes of 16-bit stereo are 1024 frames; 48000 to 32000 Hz keeps 2/3 of them, 682.67,
  // which truncates to 682 frames of 4 bytes = 2728.
  EXPECT_EQ(TW5864_ConvertPcm(source.data(), 4096, 2, 16, 48000, nullptr, &nBytes, 2, 16, 32000), FALSE);
  EXPECT_EQ(nBytes, 2728u);

  Bytes small(2727, kUntouched);
  nBytes = 2727;
  // A buffer one byte short is refused; the size needed is reported back and the buffer keeps its
  // marker.
  EXPECT_EQ(TW5864_ConvertPcm(source.data(), 4096, 2, 16, 48000, small.data(), &nBytes, 2, 16, 32000), FALSE);
  EXPECT_EQ(nBytes, 2728u);
  EXPECT_EQ(small, Bytes(2727, kUntouched));

  // Trailing bytes that make no whole frame are ignored: 5 bytes of 16-bit mono are 2 frames.
  EXPECT_EQ(TW5864_ConvertPcm(source.data(), 5, 1, 16, 8000, nullptr, &nBytes, 2, 8, 8000), FALSE);
  // 2 frames become 2 frames of 8-bit stereo, 2 bytes each.
  EXPECT_EQ(nBytes, 4u);
}

// Each refusal must return FALSE and leave both the size (256) and the output buffer unchanged.
TEST_F(PrimitivesTest, ConverterRefusesWhatItCannotConvert) {
  Bytes source(64), out(256, kUntouched);
  const struct {
    const char* name;
    const void* pSource;
    ULONG nSourceBytes;
    PcmFormat from;
    PcmFormat to;
  } kCases[] = {
      {"no source", nullptr, 64, {1, 16, 8000}, {1, 16, 8000}},
      {"no source bytes", source.data(), 0, {1, 16, 8000}, {1, 16, 8000}},
      {"source rate 0", source.data(), 64, {1, 16, 0}, {1, 16, 8000}},
      {"destination rate 0", source.data(), 64, {1, 16, 8000}, {1, 16, 0}},
      {"three channels", source.data(), 64, {3, 16, 8000}, {1, 16, 8000}},
      {"no destination channels", source.data(), 64, {1, 16, 8000}, {0, 16, 8000}},
      {"24 bits", source.data(), 64, {1, 24, 8000}, {1, 16, 8000}},
      // Would make the frame size zero.
      {"4 bits", source.data(), 64, {1, 4, 8000}, {1, 16, 8000}},
      {"destination 0 bits", source.data(), 64, {1, 16, 8000}, {1, 0, 8000}},
  };
  for (const auto& c : kCases) {
    // The row index is the element's distance from the start of the table.
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(kCases)));
    ULONG nBytes = 256;
    EXPECT_EQ(TW5864_ConvertPcm(c.pSource, c.nSourceBytes, c.from.nChannels, c.from.nBits, c.from.nRate, out.data(),
                                &nBytes, c.to.nChannels, c.to.nBits, c.to.nRate),
              FALSE)
        << c.name;
    EXPECT_EQ(nBytes, 256u) << c.name;
  }
  // A null size pointer is refused as well.
  EXPECT_EQ(TW5864_ConvertPcm(source.data(), 64, 1, 16, 8000, out.data(), nullptr, 1, 16, 8000), FALSE);
  EXPECT_EQ(out, Bytes(256, kUntouched));
}

TEST_F(PrimitivesTest, EightBitSamplesArePickedAndConvertedToTheDestinationDepth) {
  // 8-bit samples are unsigned with 0x80 as zero; doubling the rate writes each sample twice.
  Conversion doubled = Convert({0x00, 0x80, 0xFF}, {1, 8, 8000}, {1, 8, 16000});
  EXPECT_TRUE(doubled.bConverted);
  EXPECT_EQ(doubled.out, (Bytes{0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF}));

  Conversion widened = Convert({0x00, 0x7F, 0x80, 0xFF}, {1, 8, 8000}, {1, 16, 8000});
  EXPECT_TRUE(widened.bConverted);
  // Widening maps each byte b to (b - 128) * 256: 0x00 gives -32768, 0x7F gives -256 and 0xFF
  // gives 32512.
  EXPECT_EQ(Samples16(widened.out), (std::vector<SHORT>{-32768, -256, 0, 32512}));

  Conversion thirds = Convert({1, 2, 3, 4, 5, 6}, {1, 8, 48000}, {1, 8, 16000});
  EXPECT_TRUE(thirds.bConverted);
  // A third of the rate gives one sample from each group of three: 2 from 1,2,3 and 5 from 4,5,6.
  EXPECT_EQ(thirds.out, (Bytes{2, 5}));
}

TEST_F(PrimitivesTest, SixteenBitSamplesNarrowTowardsZeroThenOffset) {
  Conversion narrowed = Convert(Pcm16({-32768, -257, -256, -1, 0, 255, 256, 32767}), {1, 16, 8000}, {1, 8, 8000});
  EXPECT_TRUE(narrowed.bConverted);
  // Each sample is divided by 256 towards zero and then offset by 128: -257 gives -1 and so 127,
  // 255 gives 0 and so 128, 256 gives 1 and so 129.
  EXPECT_EQ(narrowed.out, (Bytes{0, 127, 127, 128, 128, 128, 129, 255}));
}

TEST_F(PrimitivesTest, ChannelsAreKeptApartOrSharedAsTheCountsSay) {
  Bytes stereo = Pcm16({1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000});
  // Six stereo frames at 2/3 of the rate become four, with the channels kept in order.
  Conversion kept = Convert(stereo, {2, 16, 48000}, {2, 16, 32000});
  EXPECT_TRUE(kept.bConverted);
  EXPECT_EQ(Samples16(kept.out), (std::vector<SHORT>{1000, 2000, 1000, 2000, 1000, 2000, 1000, 2000}));

  Conversion first = Convert(stereo, {2, 16, 48000}, {1, 16, 48000});
  EXPECT_TRUE(first.bConverted);
  // Stereo to mono keeps the first channel of each frame.
  EXPECT_EQ(Samples16(first.out), std::vector<SHORT>(6, 1000));

  Conversion shared = Convert({10, 20}, {1, 8, 8000}, {2, 8, 8000});
  EXPECT_TRUE(shared.bConverted);
  // Mono to stereo writes each sample to both channels.
  EXPECT_EQ(shared.out, (Bytes{10, 10, 20, 20}));
}

TEST_F(PrimitivesTest, SixteenBitRowsFromALowerRateAreWidenedBeforeAveraging) {
  // Twice the rate: every sample twice.
  Conversion doubled = Convert(Pcm16({100, -200, 300}), {1, 16, 8000}, {1, 16, 16000});
  EXPECT_TRUE(doubled.bConverted);
  EXPECT_EQ(Samples16(doubled.out), (std::vector<SHORT>{100, 100, -200, -200, 300, 300}));

  // Six times the rate: every sample six times, none left unwritten.
  Conversion sextupled = Convert(Pcm16({100, 700}), {1, 16, 8000}, {1, 16, 48000});
  EXPECT_TRUE(sextupled.bConverted);
  EXPECT_EQ(Samples16(sextupled.out), (std::vector<SHORT>{100, 100, 100, 100, 100, 100, 700, 700, 700, 700, 700, 700}));

  // 8000 to 44100 Hz: a rising ramp stays a rising ramp within its range.
  std::vector<SHORT> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[i] = static_cast<SHORT>(i * 100);
  Bytes source(200);
  std::memcpy(source.data(), ramp.data(), 200);
  Conversion stretched = Convert(source, {1, 16, 8000}, {1, 16, 44100});
  EXPECT_TRUE(stretched.bConverted);
  std::vector<SHORT> out = Samples16(stretched.out);
  // 100 samples times 44100 / 8000 is 551.25, which truncates to 551.
  ASSERT_EQ(out.size(), 551u);
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_GE(out[i], 0) << i;
    EXPECT_LE(out[i], 9900) << i;
    if (i > 0) {
      EXPECT_GE(out[i], out[i - 1]) << i;
    }
  }
}

// For each format pair the loop fails the first allocation, then the second, and so on, until a
// conversion makes fewer allocations than the index of the failing one.
TEST_F(PrimitivesTest, ConverterThatCannotAllocateReturnsZeroAndWritesNothing) {
  const struct {
    Bytes source;
    PcmFormat from;
    PcmFormat to;
  } kCases[] = {
      {Bytes(400, 0x11), {2, 16, 48000}, {2, 16, 32000}},
      {Bytes(400, 0x11), {2, 8, 8000}, {2, 16, 16000}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(kCases)));
    // Fail the first, second, ... allocation until the conversion needs no more.
    for (std::uint64_t nFailing = 1;; ++nFailing) {
      std::uint64_t nBefore = ksim::pool::AllocationCount();
      ksim::pool::FailNth(nFailing);
      Conversion result = Convert(c.source, c.from, c.to);
      // At least nFailing allocations happened since nBefore, so the armed failure was reached
      // during this conversion.
      bool bFailureHit = ksim::pool::AllocationCount() - nBefore >= nFailing;
      // Disarmed before the next round, so no armed fault is left over for the next index or the
      // fixture's leak check.
      ksim::pool::ClearFaults();
      if (!bFailureHit) {
        EXPECT_TRUE(result.bConverted);
        // The first round must have hit a failure, so the conversion allocates at least once.
        EXPECT_GT(nFailing, 1u);
        break;
      }
      EXPECT_FALSE(result.bConverted) << "allocation " << nFailing;
      // A conversion that fails partway still leaves the caller's buffer untouched.
      EXPECT_EQ(result.out, Bytes(result.out.size(), kUntouched)) << "allocation " << nFailing;
    }
  }
}

}  // namespace
