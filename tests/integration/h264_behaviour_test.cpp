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
#include <numeric>

#include "driver/core/device_callbacks.h"
#include "driver/core/registry_access.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/memory.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "sim/tw5864/sources/psnr.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

constexpr ULONG kFourCcH264 = 0x34363248;  // the main stream of an input
constexpr ULONG kFourCcX264 = 0x34363258;  // its secondary stream
constexpr ULONG kPendingSetting = 0x88000000;
constexpr int kSecondaryEncoderStreamFirst = 8;
constexpr int kNalIdrSlice = 5;
constexpr int kNalSliceNotIdr = 1;
constexpr int kNalSequenceParameterSet = 7;
constexpr int kNalPictureParameterSet = 8;

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(could not run)";
  char chunk[4096];
  std::size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

// In one block: byte by byte through a stream iterator costs seconds per file in a debug build.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return {};
  std::vector<std::uint8_t> bytes(size);
  std::ifstream file(path, std::ios::binary);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

[[maybe_unused]] bool IsKeyPicture(const Received& r) { return (r.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) != 0; }

// The NAL unit types of an Annex B buffer, in order.
[[maybe_unused]] std::vector<int> NalTypes(const std::vector<std::uint8_t>& data) {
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

// Decoded luma planes of one stream and whatever FFmpeg said while decoding.
struct Decoded {
  std::vector<std::vector<std::uint8_t>> luma;
  std::string messages;
};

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

  CDevice* device() {
    return DeviceOf(KsGetDeviceForDeviceObject(host_->cards().node(0)->pdo->AttachedDevice));
  }
  static void Publish(ULONG& setting, ULONG value) { WriteULongRelease(&setting, value); }

  // Opens the pin of a stream; height 0 takes the first range of the four-cc.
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

  // Runs the pin; `also` sees every delivery after the recorder.
  void Start(Stream& stream, std::function<void(const Received&)> also = nullptr) {
    Recorder* recorder = stream.recorder.get();
    stream.pin->Start([recorder, also](const capture::Delivery& d) {
      (*recorder)(d);
      if (also) {
        Received r;
        r.header = *d.header;
        if (d.frame_info != nullptr) r.frame_info = *d.frame_info;
        also(r);
      }
    });
  }

  // Stops the pin and keeps what it delivered.
  void Stop(Stream& stream) {
    stream.pin->Stop();
    stream.pictures = stream.recorder->Take();
    std::erase_if(stream.pictures, [](const Received& r) { return r.header.DataUsed == 0; });
  }

  // One stream alone for the given machine time.
  Stream& CaptureAlone(int input, ULONG fourCc, sim::SimTime duration) {
    Stream& stream = Open(input, fourCc);
    Start(stream);
    RunFor(duration);
    Stop(stream);
    return stream;
  }

  std::filesystem::path Write(const Stream& stream, const std::string& tag = "") {
    std::filesystem::path path = dir_ / ("in" + std::to_string(stream.input) + (stream.secondary() ? "-sub" : "-main") +
                                         tag + ".h264");
    std::ofstream file(path, std::ios::binary);
    for (const Received& r : stream.pictures) {
      file.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
    }
    return path;
  }

  Decoded Decode(const Stream& stream, const std::string& tag = "") {
    std::filesystem::path file = Write(stream, tag);
    std::filesystem::path raw = file;
    raw.replace_extension(".yuv");
    std::filesystem::path log = file;
    log.replace_extension(".log");
    // Planar 4:2:0 as decoded: a gray conversion would stretch the luma range.
    RunCommand("ffmpeg -v error -y -i " + file.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string() + " 2>" +
               log.string());
    Decoded decoded;
    std::vector<std::uint8_t> said = ReadFile(log);
    decoded.messages.assign(said.begin(), said.end());
    std::vector<std::uint8_t> all = ReadFile(raw);
    const std::size_t luma = static_cast<std::size_t>(stream.width) * stream.height;
    const std::size_t frame = luma * 3 / 2;
    for (std::size_t offset = 0; offset + frame <= all.size(); offset += frame) {
      decoded.luma.emplace_back(all.begin() + offset, all.begin() + offset + luma);
    }
    std::filesystem::remove(raw);
    return decoded;
  }

  // PSNR of a decoded picture against the source frame its burned-in code names, leaving out
  // `excluded`; nothing when the picture carries no readable code.
  static std::optional<double> PsnrAgainstSource(const Stream& stream, const std::vector<std::uint8_t>& luma,
                                                 std::optional<sim::tw5864::PixelRect> excluded) {
    auto code = sim::tw5864::ReadBurnedCode(luma.data(), stream.width, stream.width, stream.height);
    if (!code.has_value() || code->input != stream.input) return std::nullopt;
    std::vector<std::uint8_t> source =
        sim::tw5864::RenderTestPattern({stream.input, stream.width, stream.height}, code->frame);
    return sim::tw5864::Psnr({luma.data(), stream.width, source.data(), stream.width, stream.width, stream.height},
                             excluded);
  }

  std::filesystem::path dir_;
  HANDLE clock_ = nullptr;
  std::vector<std::unique_ptr<Stream>> streams_;
};

// Higher quality settings must cost bytes and buy fidelity, one QP step of the table at a time.
TEST_F(H264BehaviourTest, LowerQualityNeverCostsMoreBytesNorLooksCloserToTheSource) {
  struct Step {
    ULONG quality;
    ULONG qp;
  };
  const Step steps[] = {{10000, 16}, {7000, 23}, {4000, 30}, {1000, 36}, {0, 38}};
  Publish(device()->m_nCustomOsdTextEnableProperty, 0);  // the whole picture is compared

  double previous_bits = INFINITY;
  double previous_psnr = INFINITY;
  for (const Step& step : steps) {
    SCOPED_TRACE("quality " + std::to_string(step.quality));
    Publish(device()->m_nAnalogVideoCompressionQualityProperty[0], step.quality | kPendingSetting);
    Stream& stream = CaptureAlone(0, kFourCcH264, kSecond);
    ASSERT_GE(stream.pictures.size(), 25u);
    EXPECT_EQ(device()->m_pChipWorkArea->Encoder.Streams[0].IdrQp, step.qp);

    Decoded decoded = Decode(stream, "-q" + std::to_string(step.quality));
    EXPECT_EQ(decoded.messages, "");
    ASSERT_EQ(decoded.luma.size(), stream.pictures.size());
    double psnr_sum = 0;
    int compared = 0;
    for (std::size_t i = 0; i < decoded.luma.size(); i += 3) {
      auto psnr = PsnrAgainstSource(stream, decoded.luma[i], std::nullopt);
      ASSERT_TRUE(psnr.has_value()) << "decoded picture " << i << " carries no readable code";
      psnr_sum += *psnr;
      ++compared;
    }
    const double bits = MeanBits(stream.pictures);
    const double psnr = psnr_sum / compared;
    std::printf("quality %5lu QP %2lu: %8.0f bits per picture, PSNR %.2f dB\n", static_cast<unsigned long>(step.quality),
                static_cast<unsigned long>(step.qp), bits, psnr);
    EXPECT_LT(bits, previous_bits);
    EXPECT_LT(psnr, previous_psnr);
    previous_bits = bits;
    previous_psnr = psnr;
  }
}

// Quality settings that give QP 20 and QP 34 (38 - quality / 454).
constexpr ULONG kQualityForQp20 = 18 * 454;
constexpr ULONG kQualityForQp34 = 4 * 454;

TEST_F(H264BehaviourTest, DriverRateControlBringsEachMainStreamToItsTarget) {
  // Two inputs at once, each with its own target: their pictures differ, so each is measured.
  const int inputs[] = {0, 1};
  std::map<int, double> bits_at_qp20;
  std::map<int, double> bits_at_qp34;
  for (auto [quality, bits] : {std::pair{kQualityForQp20, &bits_at_qp20}, std::pair{kQualityForQp34, &bits_at_qp34}}) {
    std::vector<Stream*> measured;
    for (int input : inputs) {
      Publish(device()->m_nAnalogVideoCompressionQualityProperty[input], quality | kPendingSetting);
      measured.push_back(&Open(input, kFourCcH264));
    }
    for (Stream* stream : measured) Start(*stream);
    RunFor(kSecond + kSecond / 10);
    for (Stream* stream : measured) {
      Stop(*stream);
      ASSERT_GE(stream->pictures.size(), 30u);
      // One whole GOP: the key picture and its followers, as the rate control sees them.
      (*bits)[stream->input] = MeanBits({stream->pictures.begin(), stream->pictures.begin() + 30});
    }
  }

  // Targets a quarter and three quarters of the way from the QP 20 size to the QP 34 size.
  std::map<int, double> target;
  target[0] = bits_at_qp20[0] + 0.25 * (bits_at_qp34[0] - bits_at_qp20[0]);
  target[1] = bits_at_qp20[1] + 0.75 * (bits_at_qp34[1] - bits_at_qp20[1]);
  std::vector<Stream*> controlled;
  for (int input : inputs) {
    std::printf("input %d: QP 20 %.0f, QP 34 %.0f bits per picture, target %.0f\n", input, bits_at_qp20[input],
                bits_at_qp34[input], target[input]);
    Publish(device()->m_nCustomEncoderVideoBitRateModeProperty[input], 1 | kPendingSetting);
    Publish(device()->m_nCustomEncoderVideoBitRateProperty[input],
            static_cast<ULONG>(std::lround(target[input] * 30)) | kPendingSetting);
    controlled.push_back(&Open(input, kFourCcH264));
  }
  const sim::SimTime start = machine().clock().Now();
  for (Stream* stream : controlled) Start(*stream);
  for (int quarter = 0; quarter < 40; ++quarter) {
    RunFor(kSecond / 4);
    for (int input : inputs) {
      const EncoderStream& state = device()->m_pChipWorkArea->Encoder.Streams[input];
      const ULONG qp = std::atomic_ref<const ULONG>(state.CurrentQp).load();
      const ULONG centre = std::atomic_ref<const ULONG>(state.CentreQp).load();
      printf("%d:%u/%u ", input, qp, centre);
      EXPECT_GE(centre, 16u);
      EXPECT_LE(centre, 38u);
      EXPECT_LE(qp, centre + 4);
      EXPECT_GE(qp + 4, centre);
    }
    printf("\n");
  }
  for (Stream* stream : controlled) {
    Stop(*stream);
    SCOPED_TRACE(stream->name());
    std::vector<Received> settled;
    for (const Received& r : stream->pictures) {
      if (r.completed_at >= start + 5 * kSecond) settled.push_back(r);
    }
    ASSERT_GE(settled.size(), 140u);
    const double bits = MeanBits(settled);
    std::printf("%s: %.0f bits per picture over seconds 5-10, target %.0f\n", stream->name().c_str(), bits,
                target[stream->input]);
    EXPECT_NEAR(bits, target[stream->input], 0.15 * target[stream->input]);
  }
}

}  // namespace
}  // namespace integration
