// How the H.264 streams answer the encoder's settings and faults, seen through the user-mode door
// and judged with FFmpeg: quality steps, the driver's rate control, key-frame requests, a stalled
// engine, on-screen text and 625-line inputs. Settings go straight into the CDevice fields, with
// the pending bits where the encoder takes them up.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "driver/core/device_callbacks.h"
#include "driver/core/registry_access.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/memory.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/integration/capture_fixture.h"
#include "tests/integration/external_tools.h"

namespace integration {
namespace {

using sim::tw5864::LineStandard;

constexpr ULONG kFourCcH264 = 0x34363248;  // the main stream of an input
constexpr ULONG kFourCcX264 = 0x34363258;  // its secondary stream
constexpr ULONG kPendingSetting = 0x88000000;
constexpr int kSecondaryEncoderStreamFirst = 8;
constexpr int kNalSliceNotIdr = 1;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSequenceParameterSet = 7;
constexpr int kNalPictureParameterSet = 8;
const std::vector<int> kIdrAccessUnit = {kNalSequenceParameterSet, kNalPictureParameterSet, kNalIdrSlice};
const std::vector<int> kPAccessUnit = {kNalSliceNotIdr};

bool IsKeyPicture(const Received& r) { return (r.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) != 0; }

// The NAL unit types of an Annex B buffer, in order.
std::vector<int> NalTypes(const std::vector<std::uint8_t>& data) {
  std::vector<int> types;
  for (std::size_t i = 0; i + 3 < data.size(); ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      types.push_back(data[i + 3] & 0x1F);
      i += 3;
    }
  }
  return types;
}

double MeanBits(const std::vector<Received>& pictures) {
  if (pictures.empty()) return 0;
  double bytes = 0;
  for (const Received& r : pictures) bytes += r.header.DataUsed;
  return 8 * bytes / static_cast<double>(pictures.size());
}

// One H.264 pin of one input, as an application drives it, with what it delivered.
struct Stream {
  int input = 0;
  ULONG fourCc = kFourCcH264;
  int width = 0;
  int height = 0;
  std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
  std::unique_ptr<Recorder> recorder;
  std::vector<Received> pictures;  // the non-empty deliveries, once stopped

  bool secondary() const { return fourCc == kFourCcX264; }
  int encoder_stream() const { return input + (secondary() ? kSecondaryEncoderStreamFirst : 0); }
  // The rows the on-screen text may cover.
  int text_band() const { return secondary() ? 48 : 64; }
  std::string name() const { return "input " + std::to_string(input) + (secondary() ? " secondary" : " main"); }
};

// A stream as FFmpeg decoded it: the luma planes, and whatever it said while decoding.
struct Decoded {
  std::filesystem::path file;
  std::vector<std::vector<std::uint8_t>> luma;
  std::string messages;
};

// The QPs FFmpeg reports for the macroblocks of every picture of a stream.
std::set<int> MacroblockQps(const std::filesystem::path& file, int width) {
  std::istringstream lines(RunCommand("ffmpeg -v debug -debug qp -i " + file.string() + " -f null - 2>&1"));
  std::set<int> qps;
  // A row of macroblocks prints as "[h264 @ 0x...] " and two digits for each.
  const std::size_t digits = 2 * static_cast<std::size_t>(width / 16);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t row = line.find("] ");
    if (line.rfind("[h264 @", 0) != 0 || row == std::string::npos || line.size() - row - 2 != digits) continue;
    const std::string qp_text = line.substr(row + 2);
    if (qp_text.find_first_not_of("0123456789") != std::string::npos) continue;
    for (std::size_t i = 0; i < digits; i += 2) qps.insert(std::stoi(qp_text.substr(i, 2)));
  }
  return qps;
}

// The source frame a decoded picture shows, from its burned-in code.
std::optional<std::uint32_t> SourceFrame(const Stream& stream, const std::vector<std::uint8_t>& luma) {
  auto code = sim::tw5864::ReadBurnedCode(luma.data(), stream.width, stream.width, stream.height);
  if (!code.has_value() || code->input != stream.input) return std::nullopt;
  return code->frame;
}

std::vector<std::uint8_t> SourceLuma(const Stream& stream, std::uint32_t frame,
                                     LineStandard standard = LineStandard::k525) {
  return sim::tw5864::RenderTestPattern({stream.input, stream.width, stream.height, standard}, frame);
}

// PSNR of a decoded picture against the source frame it shows, leaving out `excluded`; nothing
// when the picture carries no readable code.
std::optional<double> PsnrAgainstSource(const Stream& stream, const std::vector<std::uint8_t>& luma,
                                        std::optional<sim::tw5864::PixelRect> excluded,
                                        LineStandard standard = LineStandard::k525) {
  std::optional<std::uint32_t> frame = SourceFrame(stream, luma);
  if (!frame.has_value()) return std::nullopt;
  std::vector<std::uint8_t> source = SourceLuma(stream, *frame, standard);
  return sim::tw5864::Psnr({luma.data(), stream.width, source.data(), stream.width, stream.width, stream.height},
                           excluded);
}

class H264BehaviourTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    if (HasFatalFailure()) return;
    ksim::DebugLog::Clear();
    dir_ = std::filesystem::temp_directory_path() / ("capdrv-h264-behaviour-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    for (auto& stream : streams_) stream->pin->Stop();
    streams_.clear();
    if (clock_ != nullptr) ksuser::CloseHandle(clock_);
    std::filesystem::remove_all(dir_);
    CaptureTest::TearDown();
  }

  // The settings live in the CDevice until the custom property handlers exist.
  CDevice* device() { return DeviceOf(KsGetDeviceForDeviceObject(host_->cards().node(0)->pdo->AttachedDevice)); }
  static void Publish(ULONG& setting, ULONG value) { WriteULongRelease(&setting, value); }
  static ULONG Peek(const ULONG& word) { return ReadULongAcquire(&word); }

  // Opens the pin of a stream; height 0 takes the four-cc's first range.
  Stream& Open(int input, ULONG fourCc, int height = 0) {
    auto stream = std::make_unique<Stream>();
    stream->input = input;
    stream->fourCc = fourCc;
    stream->recorder = std::make_unique<Recorder>(machine().clock());
    auto choose = [fourCc, height](const KSDATARANGE& r) {
      const auto& video = reinterpret_cast<const KS_DATARANGE_VIDEO&>(r);
      return r.SubFormat.Data1 == fourCc && (height == 0 || video.VideoInfoHeader.bmiHeader.biHeight == height);
    };
    EXPECT_EQ(stream->pin->Open({VideoFilters()[input].path, 0, choose, true, 8, clock_}), "");
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(stream->pin->format().data());
    stream->width = format->VideoInfoHeader.bmiHeader.biWidth;
    stream->height = std::abs(format->VideoInfoHeader.bmiHeader.biHeight);
    streams_.push_back(std::move(stream));
    return *streams_.back();
  }

  // Runs the pin; `also` sees the header of every delivery, on the pin's thread.
  void Start(Stream& stream, std::function<void(const KSSTREAM_HEADER&)> also = nullptr) {
    Recorder* recorder = stream.recorder.get();
    stream.pin->Start([recorder, also](const capture::Delivery& d) {
      (*recorder)(d);
      if (also) also(*d.header);
    });
  }

  // Stops the pin and keeps the pictures it delivered.
  void Stop(Stream& stream) {
    stream.pin->Stop();
    stream.pictures = stream.recorder->Take();
    std::erase_if(stream.pictures, [](const Received& r) { return r.header.DataUsed == 0; });
  }

  std::filesystem::path Write(const Stream& stream, const std::string& tag) {
    std::filesystem::path path =
        dir_ / ("in" + std::to_string(stream.input) + (stream.secondary() ? "-sub" : "-main") + tag + ".h264");
    std::ofstream file(path, std::ios::binary);
    for (const Received& r : stream.pictures) {
      file.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
    }
    return path;
  }

  Decoded Decode(const Stream& stream, const std::string& tag = "") {
    Decoded decoded;
    decoded.file = Write(stream, tag);
    std::filesystem::path raw = decoded.file;
    raw.replace_extension(".yuv");
    std::filesystem::path log = decoded.file;
    log.replace_extension(".log");
    // Planar 4:2:0 as decoded: a gray conversion would stretch the luma range.
    RunCommand("ffmpeg -v error -y -i " + decoded.file.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string() +
               " 2>" + log.string());
    std::vector<std::uint8_t> said = ReadFile(log);
    decoded.messages.assign(said.begin(), said.end());
    std::vector<std::uint8_t> all = ReadFile(raw);
    std::filesystem::remove(raw);
    const std::size_t luma = static_cast<std::size_t>(stream.width) * stream.height;
    const std::size_t frame = luma * 3 / 2;
    for (std::size_t offset = 0; offset + frame <= all.size(); offset += frame) {
      decoded.luma.emplace_back(all.begin() + offset, all.begin() + offset + luma);
    }
    return decoded;
  }

  std::filesystem::path dir_;
  HANDLE clock_ = nullptr;
  std::vector<std::unique_ptr<Stream>> streams_;
};

// Each quality step of the table: every macroblock at its QP, and a lower quality never costs
// more bytes nor comes closer to the source.
TEST_F(H264BehaviourTest, LowerQualityNeverCostsMoreBytesNorLooksCloserToTheSource) {
  struct Step {
    ULONG quality;
    int qp;
  };
  const Step steps[] = {{10000, 16}, {7000, 23}, {4000, 30}, {1000, 36}, {0, 38}};
  Publish(device()->m_nCustomOsdTextEnableProperty, 0);  // no clock: the whole picture is compared

  double previous_bits = INFINITY;
  double previous_psnr = INFINITY;
  for (const Step& step : steps) {
    SCOPED_TRACE("quality " + std::to_string(step.quality));
    Publish(device()->m_nAnalogVideoCompressionQualityProperty[0], step.quality | kPendingSetting);
    Stream& stream = Open(0, kFourCcH264);
    Start(stream);
    RunFor(kSecond);
    Stop(stream);
    ASSERT_GE(stream.pictures.size(), 25u);

    Decoded decoded = Decode(stream, "-q" + std::to_string(step.quality));
    EXPECT_EQ(decoded.messages, "") << "FFmpeg complained while decoding";
    ASSERT_EQ(decoded.luma.size(), stream.pictures.size());
    EXPECT_EQ(MacroblockQps(decoded.file, stream.width), std::set<int>{step.qp});
    double psnr_sum = 0;
    int compared = 0;
    for (std::size_t i = 0; i < decoded.luma.size(); i += 3) {
      std::optional<double> psnr = PsnrAgainstSource(stream, decoded.luma[i], std::nullopt);
      ASSERT_TRUE(psnr.has_value()) << "decoded picture " << i << " carries no readable code";
      psnr_sum += *psnr;
      ++compared;
    }
    const double bits = MeanBits(stream.pictures);
    const double psnr = psnr_sum / compared;
    EXPECT_LE(bits, previous_bits) << "more bytes per picture at a lower quality";
    EXPECT_LE(psnr, previous_psnr) << "closer to the source at a lower quality";
    previous_bits = bits;
    previous_psnr = psnr;
  }
}

// With the driver's rate control on, the mean picture size settles near the bit-rate target,
// with the QP inside its band. Two main streams run at once, each towards its own target; the
// targets come from the sizes the same pictures have at constant QP 20 and QP 34.
TEST_F(H264BehaviourTest, DriverRateControlBringsEachMainStreamToItsTarget) {
  constexpr ULONG kQualityForQp20 = 18 * 454;  // QP = 38 - quality / 454
  constexpr ULONG kQualityForQp34 = 4 * 454;
  constexpr int kPicturesPerSecond = 30;
  const int inputs[] = {0, 1};

  // The mean size of one whole GOP of each input, as the rate control's window holds them.
  auto MeasureAtQuality = [&](ULONG quality) {
    std::map<int, double> bits;
    std::vector<Stream*> measured;
    for (int input : inputs) {
      Publish(device()->m_nAnalogVideoCompressionQualityProperty[input], quality | kPendingSetting);
      measured.push_back(&Open(input, kFourCcH264));
    }
    for (Stream* stream : measured) Start(*stream);
    RunFor(kSecond * 11 / 10);
    for (Stream* stream : measured) {
      Stop(*stream);
      EXPECT_GE(stream->pictures.size(), 30u);
      if (stream->pictures.size() >= 30) {
        bits[stream->input] = MeanBits({stream->pictures.begin(), stream->pictures.begin() + 30});
      }
    }
    return bits;
  };
  std::map<int, double> at_qp20 = MeasureAtQuality(kQualityForQp20);
  std::map<int, double> at_qp34 = MeasureAtQuality(kQualityForQp34);
  ASSERT_FALSE(HasFailure());

  // A quarter and three quarters of the way from the QP 20 size to the QP 34 size.
  std::map<int, double> target;
  target[0] = at_qp20[0] + 0.25 * (at_qp34[0] - at_qp20[0]);
  target[1] = at_qp20[1] + 0.75 * (at_qp34[1] - at_qp20[1]);
  std::vector<Stream*> controlled;
  for (int input : inputs) {
    ASSERT_GT(at_qp20[input], at_qp34[input]) << "input " << input;
    Publish(device()->m_nCustomEncoderVideoBitRateModeProperty[input], 1 | kPendingSetting);
    Publish(device()->m_nCustomEncoderVideoBitRateProperty[input],
            static_cast<ULONG>(std::lround(target[input] * kPicturesPerSecond)) | kPendingSetting);
    controlled.push_back(&Open(input, kFourCcH264));
  }
  const sim::SimTime start = machine().clock().Now();
  for (Stream* stream : controlled) Start(*stream);
  for (int quarter = 1; quarter <= 40; ++quarter) {
    RunFor(kSecond / 4);
    for (int input : inputs) {
      const EncoderStream& state = device()->m_pChipWorkArea->Encoder.Streams[input];
      const ULONG qp = Peek(state.CurrentQp);
      const ULONG centre = Peek(state.CentreQp);
      SCOPED_TRACE("input " + std::to_string(input) + " after " + std::to_string(quarter) + " quarter seconds");
      EXPECT_GE(centre, 16u);
      EXPECT_LE(centre, 38u);
      EXPECT_LE(qp, centre + 4);
      EXPECT_GE(qp + 4, centre);
    }
  }
  for (Stream* stream : controlled) {
    Stop(*stream);
    SCOPED_TRACE(stream->name());
    std::vector<Received> settled;
    for (const Received& r : stream->pictures) {
      if (r.completed_at >= start + 5 * kSecond) settled.push_back(r);
    }
    ASSERT_GE(settled.size(), 140u);
    EXPECT_NEAR(MeanBits(settled), target[stream->input], 0.15 * target[stream->input])
        << "mean bits per picture over seconds 5-10";
  }
}

// A key-frame request in the middle of a GOP: the very next picture of that stream is an IDR
// picture and its GOP starts over there; the other stream of the input goes on as before.
TEST_F(H264BehaviourTest, KeyFrameRequestMakesTheNextPictureOfThatStreamAnIdrPicture) {
  constexpr std::size_t kRequestAfter = 15;  // pictures delivered before the request
  Stream& main = Open(0, kFourCcH264);
  Stream& secondary = Open(0, kFourCcX264);
  CDevice* card = device();
  std::size_t delivered = 0;
  // Raised from the delivery of picture 15 itself, a frame period before the next is scheduled.
  Start(main, [card, &delivered](const KSSTREAM_HEADER& header) {
    if (header.DataUsed != 0 && ++delivered == kRequestAfter) {
      Publish(card->m_nAnalogVideoCompressionOverrideKeyframeProperty[0], 1);
    }
  });
  Start(secondary);
  RunFor(kSecond * 17 / 10);
  Stop(main);
  Stop(secondary);

  ASSERT_GE(main.pictures.size(), kRequestAfter + 31);
  for (std::size_t i = 0; i < main.pictures.size(); ++i) {
    const bool key = i < kRequestAfter ? i == 0 : (i - kRequestAfter) % 30 == 0;
    EXPECT_EQ(IsKeyPicture(main.pictures[i]), key) << "main picture " << i;
    EXPECT_EQ(NalTypes(main.pictures[i].data), key ? kIdrAccessUnit : kPAccessUnit) << "main picture " << i;
  }
  EXPECT_EQ(Peek(card->m_nAnalogVideoCompressionOverrideKeyframeProperty[0]), 0u) << "the request was not taken";

  ASSERT_GE(secondary.pictures.size(), kRequestAfter + 31);
  for (std::size_t i = 0; i < secondary.pictures.size(); ++i) {
    EXPECT_EQ(IsKeyPicture(secondary.pictures[i]), i % 30 == 0) << "secondary picture " << i;
    EXPECT_EQ(secondary.pictures[i].frame_info.PictureNumber, static_cast<LONGLONG>(i + 1));
  }
  for (Stream* stream : {&main, &secondary}) {
    EXPECT_EQ(Decode(*stream).messages, "") << stream->name();
  }
}

// The one H.264 engine stops on a picture: after the watchdog's 60 ticks the driver says so,
// the stalled stream starts over with an IDR picture and every stream carries on with the
// source, having lost only the frames that passed during the stall.
TEST_F(H264BehaviourTest, StalledEngineIsResetAndEveryStreamCarriesOn) {
  constexpr sim::SimTime kField = kSecond * 1001 / 60000;
  std::vector<Stream*> all;
  for (int input = 0; input < 4; ++input) {
    for (ULONG fourCc : {kFourCcH264, kFourCcX264}) all.push_back(&Open(input, fourCc));
  }
  for (Stream* stream : all) Start(*stream);
  RunFor(kSecond / 2);
  card().SetEngineStall(sim::tw5864::Engine::kH264, sim::tw5864::FaultMode::kOnce);
  const sim::SimTime stalled_at = machine().clock().Now();
  RunFor(kSecond / 5);
  // The current-picture word stands still while the engine does.
  const ULONG current = Peek(device()->m_pChipWorkArea->Encoder.CurrentPicture);
  ASSERT_NE(current, 0u) << "the engine did not stall";
  const int stalled_stream = static_cast<int>(current & 0x7FFFFFFF) - 1;
  RunFor(kSecond * 13 / 10);
  for (Stream* stream : all) Stop(*stream);

  std::vector<std::string> resets;
  for (const std::string& line : ksim::DebugLog::Lines()) {
    if (line.find("[H264]") != std::string::npos) resets.push_back(line);
  }
  EXPECT_EQ(resets, std::vector<std::string>{"[00] [CH0X] [H264] [HARDWARE.RESET]"});

  // The stall lasts 60 fields, counted from a tick at most one field after the picture started;
  // the ring keeps the four frames it held when the engine stopped, so the source jumps by
  // about 30 frames just after those.
  constexpr long kStallFrames = 30 + 4;
  for (Stream* stream : all) {
    SCOPED_TRACE(stream->name());
    const bool stalled = stream->encoder_stream() == stalled_stream;
    ASSERT_GE(stream->pictures.size(), 31u);
    for (std::size_t i = 0; i < stream->pictures.size(); ++i) {
      EXPECT_EQ(stream->pictures[i].frame_info.PictureNumber, static_cast<LONGLONG>(i + 1)) << "picture " << i;
      if (!stalled) {
        EXPECT_EQ(IsKeyPicture(stream->pictures[i]), i % 30 == 0) << "picture " << i;
      }
    }
    std::size_t resumed = 0;
    while (resumed < stream->pictures.size() && stream->pictures[resumed].completed_at < stalled_at + kSecond / 2) {
      ++resumed;
    }
    ASSERT_TRUE(resumed > 0 && resumed < stream->pictures.size());
    EXPECT_LE(stream->pictures[resumed - 1].completed_at, stalled_at + 2 * kField) << "pictures during the stall";
    EXPECT_GE(stream->pictures[resumed].completed_at, stalled_at + 59 * kField) << "reset before 60 ticks";
    EXPECT_LE(stream->pictures[resumed].completed_at, stalled_at + 63 * kField) << "reset long after 60 ticks";

    Decoded decoded = Decode(*stream);
    EXPECT_EQ(decoded.messages, "") << "FFmpeg complained while decoding";
    ASSERT_EQ(decoded.luma.size(), stream->pictures.size());
    std::vector<long> frames;
    for (std::size_t i = 0; i < decoded.luma.size(); ++i) {
      std::optional<std::uint32_t> frame = SourceFrame(*stream, decoded.luma[i]);
      ASSERT_TRUE(frame.has_value()) << "picture " << i << " carries no readable code";
      frames.push_back(static_cast<long>(*frame));
    }
    // One frame after another, but for one jump of at most the stall window and, on the stalled
    // stream, the frame of the abandoned picture.
    int jumps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const long step = frames[i] - frames[i - 1];
      if (step == 1 || (stalled && i == resumed && step == 2)) continue;
      EXPECT_GE(i, resumed) << "frames lost before the stall, at picture " << i;
      EXPECT_GT(step, 1) << "pictures out of order at " << i;
      EXPECT_LE(step, kStallFrames) << "more lost than the stall window, at picture " << i;
      ++jumps;
    }
    EXPECT_EQ(jumps, 1);
    if (stalled) {
      EXPECT_EQ(frames[resumed] - frames[resumed - 1], 2) << "the stalled picture's frame was not given up";
      EXPECT_TRUE(IsKeyPicture(stream->pictures[resumed])) << "the stalled stream resumed without an IDR picture";
      EXPECT_EQ(NalTypes(stream->pictures[resumed].data), kIdrAccessUnit);
    }
  }
}

// What the on-screen display adds to the text band of a decoded picture: the band less the
// source frame the picture shows.
struct TextBand {
  int width = 0;
  int rows = 0;
  std::vector<int> added;
  double psnr = 0;  // of the band against the plain source
};

std::optional<TextBand> TextBandOf(const Stream& stream, const std::vector<std::uint8_t>& luma) {
  std::optional<std::uint32_t> frame = SourceFrame(stream, luma);
  if (!frame.has_value()) return std::nullopt;
  std::vector<std::uint8_t> source = SourceLuma(stream, *frame);
  TextBand band{stream.width, stream.text_band(), {}, 0};
  for (int i = 0; i < band.width * band.rows; ++i) band.added.push_back(int{luma[i]} - int{source[i]});
  band.psnr = sim::tw5864::Psnr({luma.data(), band.width, source.data(), band.width, band.width, band.rows}).value();
  return band;
}

// The largest mean, over tiles of 4 x 8 pixels, of the differences between what the display adds
// to two pictures, counting only what exceeds the coding noise: a glyph that changed shows as
// tens of levels even on the secondary stream, the same text as nothing.
double TextChange(const TextBand& a, const TextBand& b) {
  constexpr int kTileWidth = 4;
  constexpr int kTileRows = 8;
  constexpr int kNoise = 40;
  double largest = 0;
  for (int y0 = 0; y0 + kTileRows <= a.rows; y0 += kTileRows / 2) {
    for (int x0 = 0; x0 + kTileWidth <= a.width; x0 += kTileWidth) {
      int sum = 0;
      for (int y = y0; y < y0 + kTileRows; ++y) {
        for (int x = x0; x < x0 + kTileWidth; ++x) {
          sum += std::max(0, std::abs(a.added[y * a.width + x] - b.added[y * a.width + x]) - kNoise);
        }
      }
      largest = std::max(largest, static_cast<double>(sum) / (kTileWidth * kTileRows));
    }
  }
  return largest;
}

// Line 0 of input 0 through one run of both its streams: the clock, then text in its place, then
// a line of spaces, then the clock again (line 0 emptied), across a sleep of the card.
TEST_F(H264BehaviourTest, LineZeroTextReplacesTheClockOnBothStreamsAndSpacesRemoveIt) {
  CDevice* card = device();
  auto SetLine0 = [card](const char* text) {
    std::strncpy(card->m_szOsdText[0][0], text, kOsdLineBytes - 1);
    WriteULongRelease(&card->m_nOsdUpdate[0][0], 1);  // after the text, as the property handlers do
  };
  Stream& main = Open(0, kFourCcH264);
  Stream& secondary = Open(0, kFourCcX264);
  const sim::SimTime start = machine().clock().Now();
  Start(main);
  Start(secondary);
  std::map<std::string, sim::SimTime> at;  // when each phase began, from the start
  auto Begin = [&](const std::string& phase) { at[phase] = machine().clock().Now() - start; };
  RunFor(kSecond * 23 / 20);
  Begin("text");
  SetLine0("GATE 7 NORTH");
  RunFor(kSecond * 23 / 20);
  Begin("spaces");
  SetLine0("            ");
  RunFor(kSecond * 2 / 5);
  Begin("clock");
  SetLine0("");
  RunFor(kSecond * 2 / 5);
  Begin("sleep");
  ksim::DeviceNode* node = host_->cards().node(0);
  ASSERT_EQ(host_->cards().pnp().SetPower(node, PowerDeviceD3), STATUS_SUCCESS);
  RunFor(kSecond / 5);
  ASSERT_EQ(host_->cards().pnp().SetPower(node, PowerDeviceD0), STATUS_SUCCESS);
  Begin("awake");
  RunFor(kSecond * 13 / 10);
  Begin("end");
  Stop(main);
  Stop(secondary);

  // Text over the pattern costs the band its fidelity; a blank band keeps it.
  constexpr double kTextShown = 40;
  constexpr double kNoText = 45;
  // Tile differences (above the coding noise): the closest two digits of the clock still differ
  // by tens of levels, the same text by none.
  constexpr double kChanged = 5;
  constexpr double kSame = 2;
  constexpr sim::SimTime kSettle = kSecond / 10;  // a picture or two already under way
  for (Stream* stream : {&main, &secondary}) {
    SCOPED_TRACE(stream->name());
    Decoded decoded = Decode(*stream);
    EXPECT_EQ(decoded.messages, "") << "FFmpeg complained while decoding";
    ASSERT_EQ(decoded.luma.size(), stream->pictures.size());
    ASSERT_GT(stream->pictures.back().completed_at - start, at["awake"]) << "no picture after the card woke";
    // The band of the last picture delivered by the given time after the start.
    auto BandAt = [&](sim::SimTime when) {
      std::size_t last = 0;
      while (last + 1 < stream->pictures.size() && stream->pictures[last + 1].completed_at - start <= when) ++last;
      std::optional<TextBand> band = TextBandOf(*stream, decoded.luma[last]);
      EXPECT_TRUE(band.has_value()) << "picture " << last << " carries no readable code";
      return band.value_or(
          TextBand{stream->width, stream->text_band(), std::vector<int>(stream->width * stream->text_band()), 0});
    };
    const TextBand clock_early = BandAt(kSettle);
    const TextBand clock_late = BandAt(at["text"]);
    const TextBand text_early = BandAt(at["text"] + kSettle);
    const TextBand text_late = BandAt(at["spaces"]);
    const TextBand blank = BandAt(at["clock"]);
    const TextBand clock_again = BandAt(at["sleep"]);
    const TextBand clock_awake = BandAt(at["end"]);

    EXPECT_LT(clock_early.psnr, kTextShown) << "no clock at the start";
    EXPECT_GT(TextChange(clock_early, clock_late), kChanged) << "the clock did not advance in a second";

    EXPECT_LT(text_early.psnr, kTextShown) << "no text once set";
    EXPECT_GT(TextChange(clock_late, text_early), kChanged) << "the text did not replace the clock";
    EXPECT_LT(TextChange(text_early, text_late), kSame) << "the text changed within a second";

    EXPECT_GE(blank.psnr, kNoText) << "a line of spaces left something in the band";

    EXPECT_LT(clock_again.psnr, kTextShown) << "no clock once line 0 was emptied";
    EXPECT_GT(TextChange(clock_again, text_late), kChanged);

    EXPECT_LT(clock_awake.psnr, kTextShown) << "no clock after the card woke";
    EXPECT_GT(TextChange(clock_awake, clock_again), kChanged) << "the clock after waking shows an old time";
  }
}

// A card whose sources are 625-line, with the decoder standard set to PAL B in its registry key
// before it starts.
class Standard625Test : public H264BehaviourTest {
 protected:
  static constexpr ULONG kPalB = 0x10;

  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards.clear();
    return options;
  }
  void SetUp() override {
    H264BehaviourTest::SetUp();
    if (HasFatalFailure()) return;
    ksim::DeviceNode* node = host_->cards().PlugCard(sim::tw5864::BoardConfig::FourInput(LineStandard::k625));
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(RegistryWriteDwordA(node->pdo, "AnalogVideoDecoderStandardProperty", kPalB), STATUS_SUCCESS);
    ASSERT_EQ(host_->cards().Start(node), STATUS_SUCCESS);
  }
};

TEST_F(Standard625Test, StreamsHave576And288LinesAndAKeyPictureEverySecond) {
  Stream& main = Open(0, kFourCcH264, 576);
  Stream& secondary = Open(0, kFourCcX264, 288);
  Start(main);
  Start(secondary);
  RunFor(kSecond * 6 / 5);
  Stop(main);
  Stop(secondary);

  for (Stream* stream : {&main, &secondary}) {
    SCOPED_TRACE(stream->name());
    // 25 pictures a second, a GOP of 25.
    ASSERT_GE(stream->pictures.size(), 27u);
    EXPECT_LE(stream->pictures.size(), 31u);
    for (std::size_t i = 0; i < stream->pictures.size(); ++i) {
      EXPECT_EQ(IsKeyPicture(stream->pictures[i]), i % 25 == 0) << "picture " << i;
    }
    Decoded decoded = Decode(*stream);
    std::string probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,width,height -of default=nw=1 " +
                                   decoded.file.string());
    EXPECT_EQ(probe, "codec_name=h264\nwidth=" + std::to_string(stream->secondary() ? 352 : 704) +
                         "\nheight=" + std::to_string(stream->secondary() ? 288 : 576) + "\n");
    EXPECT_EQ(decoded.messages, "") << "FFmpeg complained while decoding";
    ASSERT_EQ(decoded.luma.size(), stream->pictures.size());
    // The whole 625-line picture, not a 525-line one in a taller frame.
    std::optional<double> psnr =
        PsnrAgainstSource(*stream, decoded.luma[decoded.luma.size() / 2],
                          sim::tw5864::PixelRect{0, 0, stream->width, stream->text_band()}, LineStandard::k625);
    ASSERT_TRUE(psnr.has_value()) << "the picture carries no readable code";
    EXPECT_GE(*psnr, 35.0);
  }
}

}  // namespace
}  // namespace integration
