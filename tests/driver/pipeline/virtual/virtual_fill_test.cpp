// The virtual pins' fills as pure steps: the interval table and its confidence, the no-signal
// screen's geometry, and the sound conversions of a pushed block.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/pipeline/virtual/no_signal_picture.h"
#include "driver/pipeline/virtual/no_signal_screen.h"
#include "driver/pipeline/virtual/virtual_audio_fill.h"
#include "driver/pipeline/virtual/virtual_rate.h"

namespace {

TEST(VirtualRateTest, IntervalTableRowsInOrder) {
  // Rates are in thousandths of a frame per second. Each boundary pair shows where a row ends:
  // 500249 still maps to 20000 and 500250 to 19980, 505500 is the last 19980 and 505501 already
  // maps to 0, and intervals outside every row, such as 100000 or 0, also map to 0.
  const std::pair<LONGLONG, ULONG> cases[] = {
      {333667, 29970}, {500250, 19980}, {500249, 20000}, {505500, 19980}, {505501, 0},    {1600000, 6250},
      {1334000, 7492}, {1333999, 7500}, {667112, 14985}, {208438, 47952}, {166750, 59940}, {166749, 60000},
      {333500, 30000}, {333501, 29970}, {100000, 0},      {0, 0},
  };
  for (const auto& [interval, rate] : cases) EXPECT_EQ(TW5864_EstimateVirtualFrameRate(interval), rate) << interval;
  // Each interval equals 10^7 × 1024 / rate rounded down: 10240000000 / 48000 = 213333. An
  // interval that matches no rate, such as 250000, gives 0.
  EXPECT_EQ(TW5864_EstimateVirtualSampleRate(213333), 48000u);
  EXPECT_EQ(TW5864_EstimateVirtualSampleRate(232199), 44100u);
  EXPECT_EQ(TW5864_EstimateVirtualSampleRate(320000), 32000u);
  EXPECT_EQ(TW5864_EstimateVirtualSampleRate(250000), 0u);
}

TEST(VirtualRateTest, ConfidenceAndTheConfiguredCap) {
  // 15 frames/s configured on an interleaved input: L = 7000.
  const VirtualRateSettings capped{7000, TRUE, TRUE, FALSE};
  PresentationTiming timing{};
  // 7500 is above the cap L of 7000, so it is discarded: the cap is returned and DetectedRate
  // stays 0.
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 7500, capped), 7000u);  // discarded: L itself
  EXPECT_EQ(timing.DetectedRate, 0u);
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 6250, capped), 6250u);
  EXPECT_EQ(timing.RateConfidence, 1u);

  const VirtualRateSettings free525{0, TRUE, FALSE, FALSE};
  timing = {};
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 29970, free525), 29970u);
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 29970, free525), 29970u);
  EXPECT_EQ(timing.RateConfidence, 2u);
  // A single differing interval only lowers the confidence from 2 to 1, and the rate already found
  // is kept.
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 25000, free525), 29970u);  // one odd interval
  EXPECT_EQ(timing.RateConfidence, 1u);
  // An interval of 0 estimates no rate and lowers the confidence; at low confidence the default,
  // 60000 with these settings, is returned.
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 0, free525), 60000u);  // not confident: the default
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 25000, free525), 25000u);  // replaced at confidence 1
  const VirtualRateSettings fractional625{0, FALSE, TRUE, TRUE};
  timing = {};
  EXPECT_EQ(TW5864_ChooseVirtualFrameRate(timing, 0, fractional625), 24975u);
}

VideoPinContext Pin(LONG width, LONG height, WORD bits) {
  VideoPinContext pin{};
  pin.Width = width;
  pin.Height = height;
  pin.BitCount = bits;
  // 704 × 480 × 16 / 8 = 675840 bytes, and with 12 bits 506880 bytes.
  pin.FrameSize = static_cast<ULONG>(width * height * bits / 8);
  return pin;
}

TEST(NoSignalScreenTest, PackedPictureSitsInRows120To359Bytes384To1023) {
  VideoPinContext pin = Pin(704, 480, 16);
  std::vector<UCHAR> buffer(pin.FrameSize, 0xEE);
  ASSERT_EQ(TW5864_FillNoSignalScreen(&pin, FALSE, buffer.data(), pin.FrameSize), pin.FrameSize);
  const NoSignalPicture& picture = TW5864_NoSignalPicture();
  for (ULONG row = 0; row < 480; ++row) {
    // 16 bits per pixel makes each row 704 × 2 = 1408 bytes. The 640-byte by 240-row picture is
    // centred: (1408 − 640) / 2 = 384 and (480 − 240) / 2 = 120. Outside it the fill shows 0x80 on
    // even bytes and 0x00 on odd bytes.
    const UCHAR* line = &buffer[row * 1408];
    if (row >= 120 && row < 360) {
      EXPECT_EQ(std::memcmp(line + 384, picture.Packed[row - 120], 640), 0) << row;
      EXPECT_EQ(line[383], 0x00);
      EXPECT_EQ(line[1024], 0x80);
    } else {
      EXPECT_EQ(line[384], 0x80);
      EXPECT_EQ(line[385], 0x00);
    }
  }
}

TEST(NoSignalScreenTest, SmallPicturesGetOnlyTheFillAndShortBuffersAreNotOverrun) {
  VideoPinContext pin = Pin(256, 192, 16);
  std::vector<UCHAR> buffer(pin.FrameSize);
  ASSERT_EQ(TW5864_FillNoSignalScreen(&pin, TRUE, buffer.data(), pin.FrameSize), pin.FrameSize);
  for (ULONG at = 0; at < pin.FrameSize; at += 4) {
    // At 256×192 the picture is not drawn, and the whole buffer is the repeated 4-byte fill.
    ASSERT_EQ(std::memcmp(&buffer[at], "\x3B\x83\x3B\x7D", 4), 0) << at;
  }
  VideoPinContext yv12 = Pin(704, 480, 12);
  std::vector<UCHAR> shortBuffer(400000 + 16, 0xEE);
  // A 704×480 12-bit picture needs 506880 bytes, but the buffer is only 400000, so the fill must
  // stop within it and leave byte 400000 as it was.
  const ULONG written = TW5864_FillNoSignalScreen(&yv12, FALSE, shortBuffer.data(), 400000);
  EXPECT_LE(written, 400000u);
  EXPECT_EQ(shortBuffer[400000], 0xEE);
}

TEST(NoSignalScreenTest, PlanarCardIsCentredInEveryPlane) {
  VideoPinContext pin = Pin(704, 480, 12);
  std::vector<UCHAR> buffer(pin.FrameSize, 0xEE);
  ASSERT_EQ(TW5864_FillNoSignalScreen(&pin, FALSE, buffer.data(), pin.FrameSize), pin.FrameSize);
  const NoSignalPicture& picture = TW5864_NoSignalPicture();
  // In the planar layout the luma takes every second packed byte, so packed column 638 lands on
  // column 192 + 319 = 511, and (704 − 320) / 2 = 192 centres it. The first plane after the luma
  // is V, then U, each 352×240.
  EXPECT_EQ(buffer[120 * 704 + 192], picture.Packed[0][0]);
  EXPECT_EQ(buffer[359 * 704 + 511], picture.Packed[239][638]);
  EXPECT_EQ(buffer[119 * 704 + 192], 0x00);
  const UCHAR* v = &buffer[704 * 480];
  const UCHAR* u = v + 352 * 240;
  EXPECT_EQ(v[60 * 352 + 96], NoSignalChromaSample(picture.ChromaV[0], 0));
  // Row 60 + 119 and column 96 + 159 are the last chroma sample of the card. Outside the card the
  // chroma is 0x80 and the luma is 0x00.
  EXPECT_EQ(u[179 * 352 + 255], NoSignalChromaSample(picture.ChromaU[119], 159));
  EXPECT_EQ(u[59 * 352 + 96], 0x80);
}

TEST(VirtualAudioTest, BlocksAreDecimatedCopiedOrSilent) {
  AudioPinContext pin{};
  pin.Channels = 2;
  pin.BitsPerSample = 16;
  pin.SamplesPerSecond = 16000;
  std::vector<UCHAR> block(4096);
  for (ULONG f = 0; f < 1024; ++f) {
    const SHORT values[2] = {static_cast<SHORT>(f % 3 * 30), static_cast<SHORT>(-100)};
    std::memcpy(&block[f * 4], values, 4);
  }
  std::vector<UCHAR> out(8192, 0xEE);
  // The block holds 1024 stereo 16-bit frames at 48000, and the pin runs at 16000. Each group of 3
  // frames is averaged into one, so 1024 / 3 = 341 frames of 4 bytes are written.
  EXPECT_EQ(TW5864_ConvertVirtualAudioBlock(&pin, block.data(), 4096, 48000, FALSE, out.data(), 8192), 341u * 4);
  SHORT first[2];
  std::memcpy(first, out.data(), 4);
  EXPECT_EQ(first[0], 30);  // the mean of 0, 30, 60
  EXPECT_EQ(first[1], -100);
  pin.SamplesPerSecond = 48000;
  // At equal rates the block is copied, but only up to the 1000-byte output size.
  EXPECT_EQ(TW5864_ConvertVirtualAudioBlock(&pin, block.data(), 4096, 48000, FALSE, out.data(), 1000), 1000u);
  // A null block yields silence as long as the block would have been, 4096 zero bytes, so
  // out[4096] keeps its 0xEE.
  EXPECT_EQ(TW5864_ConvertVirtualAudioBlock(&pin, nullptr, 4096, 48000, FALSE, out.data(), 8192), 4096u);
  EXPECT_EQ(out[100], 0);
  EXPECT_EQ(out[4096], 0xEE);
}

}  // namespace
