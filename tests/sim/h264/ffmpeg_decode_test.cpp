// The engine's output, behind the driver's headers, judged by a decoder nobody here wrote: ffmpeg
// must decode it silently to exactly the pictures the engine keeps as references (proving
// prediction, transform, CAVLC and deblocking match), and those must be close to the source.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/sim/h264/ffmpeg_tools.h"
#include "tests/sim/h264/sequence_encoder.h"
#include "tests/support/external_programs.h"

namespace sim::tw5864::h264::testing {
namespace {

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b, size_t size) {
  double squared = 0;
  for (size_t i = 0; i < size; ++i) {
    const int d = int{a[i]} - int{b[i]};
    squared += static_cast<double>(d * d);
  }
  if (squared == 0) {
    return 99.0;
  }
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squared);
}

struct DecodedSequence {
  double psnr = 0;  // decoded against source, over every sample of every picture
  size_t bytes = 0;
  std::vector<EncodeResult> results;
};

// Encodes, decodes with ffmpeg and checks the decoded pictures against the reconstruction.
DecodedSequence EncodeAndDecode(SyntheticVideo& video, int pictures, int gopLength, int qp) {
  const EncodedSequence sequence = EncodeSequence(video, pictures, gopLength, qp);
  for (const auto& result : sequence.results) {
    EXPECT_EQ(result.status, EncodeStatus::kOk);
  }
  const TemporaryFile file("stream.h264");
  file.Write(sequence.annexB);
  const DecodeOutput decoded = DecodeH264(file.Path());
  const std::string context =
      std::to_string(video.Width()) + "x" + std::to_string(video.Height()) + " QP " + std::to_string(qp);
  EXPECT_EQ(decoded.exitCode, 0) << context;
  EXPECT_EQ(decoded.messages, "") << context;

  const size_t frameSize = static_cast<size_t>(video.Width()) * video.Height() * 3 / 2;
  EXPECT_EQ(decoded.yuv.size(), frameSize * static_cast<size_t>(pictures)) << context;
  DecodedSequence out;
  out.bytes = sequence.annexB.size();
  out.results = sequence.results;
  double squaredError = 0;
  for (int i = 0; i < pictures && (i + 1) * frameSize <= decoded.yuv.size(); ++i) {
    const uint8_t* picture = decoded.yuv.data() + static_cast<size_t>(i) * frameSize;
    EXPECT_EQ(std::memcmp(picture, sequence.reconstructions[static_cast<size_t>(i)].data(), frameSize), 0)
        << context << ": decoded picture " << i << " differs from the engine's reconstruction";
    const double psnr = Psnr(sequence.sources[static_cast<size_t>(i)], picture, frameSize);
    squaredError += 255.0 * 255.0 / std::pow(10.0, psnr / 10.0);
  }
  out.psnr = 10.0 * std::log10(255.0 * 255.0 * pictures / squaredError);
  return out;
}

class FfmpegDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_FFMPEG();
  }
};

struct Size {
  int width;
  int height;
};

class FfmpegDecodeBySize : public FfmpegDecode, public ::testing::WithParamInterface<Size> {};

// A 30-picture GOP (IDR + 29 P) over a QP ladder: bit-exact with the reconstruction at every QP,
// close to the source at QP 26, and both size and quality fall as QP rises.
TEST_P(FfmpegDecodeBySize, GopDecodesExactlyAndFollowsQp) {
  const Size size = GetParam();
  const int qps[] = {20, 26, 32, 38, 44};
  DecodedSequence previous;
  for (const int qp : qps) {
    SyntheticVideo video(size.width, size.height, SyntheticVideo::Content::kMovingBox);
    const DecodedSequence current = EncodeAndDecode(video, 30, 30, qp);
    if (qp == 26) {
      EXPECT_GE(current.psnr, 35.0);
    }
    if (qp != qps[0]) {
      EXPECT_LE(current.bytes, previous.bytes) << "QP " << qp;
      EXPECT_LE(current.psnr, previous.psnr) << "QP " << qp;
    }
    previous = current;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FfmpegDecodeBySize, ::testing::Values(Size{704, 480}, Size{352, 240}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Random samples reach every coefficient count and large levels (escape codes at QP 0); the cuts
// between noise and a smooth picture put intra and inter macroblocks side by side in P slices.
TEST_F(FfmpegDecode, NoiseAndCutsDecodeExactlyAcrossTheQpRange) {
  for (const int qp : {0, 12, 30, 51}) {
    SyntheticVideo video(176, 144, SyntheticVideo::Content::kNoiseCuts);
    const DecodedSequence decoded = EncodeAndDecode(video, 6, 3, qp);
    int intraInP = 0;
    int interInP = 0;
    for (const int p : {1, 2, 4, 5}) {
      intraInP += decoded.results[static_cast<size_t>(p)].intraMacroblocks;
      interInP += decoded.results[static_cast<size_t>(p)].interMacroblocks;
    }
    EXPECT_GT(intraInP, 0) << "QP " << qp;
    EXPECT_GT(interInP, 0) << "QP " << qp;
  }
}

// A white picture predicted from nothing (128) at QP 0 gives luma DC levels beyond what CAVLC can
// carry; the engine limits them and must still reconstruct what the decoder does.
TEST_F(FfmpegDecode, SaturatedPicturesAtExtremeQpsDecodeExactly) {
  for (const int qp : {0, 51}) {
    SyntheticVideo video(64, 48, SyntheticVideo::Content::kSaturated);
    EncodeAndDecode(video, 3, 2, qp);
  }
}

// Several GOPs at the largest size: a second IDR picture restarts prediction correctly.
TEST_F(FfmpegDecode, RepeatedGopsAt720x576) {
  SyntheticVideo video(720, 576, SyntheticVideo::Content::kMovingBox);
  const DecodedSequence decoded = EncodeAndDecode(video, 12, 5, 28);
  EXPECT_GE(decoded.psnr, 33.0);
}

TEST_F(FfmpegDecode, ProbeReportsBaselineLevel30AndSize) {
  SyntheticVideo video(704, 480, SyntheticVideo::Content::kMovingBox);
  const EncodedSequence sequence = EncodeSequence(video, 2, 30, 26);
  const TemporaryFile file("probe.h264");
  file.Write(sequence.annexB);
  const std::string report = ProbeStreams(file.Path());
  EXPECT_NE(report.find("codec_name=h264"), std::string::npos) << report;
  EXPECT_TRUE(report.find("profile=Baseline") != std::string::npos ||
              report.find("profile=Constrained Baseline") != std::string::npos)
      << report;
  EXPECT_NE(report.find("level=30"), std::string::npos) << report;
  EXPECT_NE(report.find("width=704"), std::string::npos) << report;
  EXPECT_NE(report.find("height=480"), std::string::npos) << report;
}

}  // namespace
}  // namespace sim::tw5864::h264::testing
