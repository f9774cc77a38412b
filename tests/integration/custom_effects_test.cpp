// Effects of the custom property set seen end to end: requests sent through the user-mode door as
// a control application sends them, and the result judged where a user meets it: the OSD text in
// the decoded H.264 pictures, the volume in the level of the captured sound (both judged with
// FFmpeg), and the watchdog in the board's microcontroller.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shared/custom_property_contract.h"
#include "sim/tw5864/model/microcontroller.h"
#include "sim/tw5864/model/register_offsets.h"
#include "sim/tw5864/sources/burned_code.h"
#include "sim/tw5864/sources/pattern.h"
#include "tests/integration/capture_fixture.h"
#include "tests/integration/external_tools.h"
#include "tests/support/external_programs.h"

namespace integration {
namespace {

constexpr ULONG kFourCcH264 = 0x34363248;
constexpr int kWidth = 704;
constexpr int kHeight = 480;

GUID CustomSet() {
  const auto& g = custom_property::kSetGuid;
  GUID guid{g.Data1, g.Data2, g.Data3, {}};
  std::memcpy(guid.Data4, g.Data4, sizeof guid.Data4);
  return guid;
}

class CustomEffectsTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    if (HasFatalFailure()) return;
    dir_ = std::filesystem::temp_directory_path() / ("capdrv-custom-effects-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(ksuser::OpenDevice(VideoFilters()[0].path, &control_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    if (control_ != nullptr) ksuser::CloseHandle(control_);
    if (clock_ != nullptr) ksuser::CloseHandle(clock_);
    std::filesystem::remove_all(dir_);
    CaptureTest::TearDown();
  }

  // A set of the custom set on input 0's video filter.
  void Set(ULONG id, const void* value, ULONG length) {
    KSPROPERTY request{CustomSet(), id, KSPROPERTY_TYPE_SET};
    std::vector<std::uint8_t> data(static_cast<const std::uint8_t*>(value), static_cast<const std::uint8_t*>(value) + length);
    ULONG returned = 0;
    ASSERT_EQ(KsSynchronousDeviceControl(control_, IOCTL_KS_PROPERTY, &request, sizeof request, data.data(), length,
                                         &returned),
              S_OK)
        << "id " << id;
  }
  void SetWord(ULONG id, ULONG value) { Set(id, &value, sizeof value); }
  // The text of the channel's current OSD region, in its four 16-byte pieces.
  void SetOsdText(const std::string& text) {
    char whole[custom_property::kTextBytes] = {};
    std::memcpy(whole, text.data(), text.size());
    for (ULONG piece = 0; piece < custom_property::kTextPieces; ++piece) {
      Set(921 + piece, whole + custom_property::kTextPieceBytes * piece, custom_property::kTextPieceBytes);
    }
  }

  // What one pin of input 0 delivers in `seconds` of machine time (empty deliveries left out).
  std::vector<Received> Capture(const capture::PinStreamOptions& options, sim::SimTime duration) {
    capture::PinStream pin;
    Recorder recorder(machine().clock());
    EXPECT_EQ(pin.Open(options), "");
    pin.Start([&recorder](const capture::Delivery& d) { recorder(d); });
    RunFor(duration);
    pin.Stop();
    std::vector<Received> received = recorder.Take();
    std::erase_if(received, [](const Received& r) { return r.header.DataUsed == 0; });
    return received;
  }

  std::filesystem::path WriteFile(const std::string& name, const std::vector<std::uint8_t>& header,
                                  const std::vector<Received>& received) {
    std::filesystem::path path = dir_ / name;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    for (const Received& r : received) {
      file.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
    }
    return path;
  }

  std::filesystem::path dir_;
  HANDLE clock_ = nullptr;
  HANDLE control_ = nullptr;
};

// ---- OSD text -------------------------------------------------------------------------------

// Where line `line` of the main stream's display lands: rows of 16 pixels, the line's top at
// unit 2 * line + 1, four strips of 8 rows; 16 pixels from the left edge, 12 bytes per character
// laid out in 16-byte blocks ((3 * (n + 1)) / 4 of them).
struct Rect {
  int x0, y0, x1, y1;
  bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Rect MainTextRect(int line, std::size_t characters) {
  const int blocks = static_cast<int>((3 * (characters + 1)) >> 2);
  const int top = 16 * (2 * line + 1);
  return {16, top, 16 + 16 * blocks, top + 32};
}

// Pixels the picture shows clearly brighter than the source frame it carries, inside and outside
// a rectangle: the display's glyphs are white over the pattern.
struct LitPixels {
  int inside = 0;
  int outside = 0;
};
std::optional<LitPixels> LitAgainstSource(const std::vector<std::uint8_t>& luma, const Rect& rect) {
  std::optional<sim::tw5864::BurnedCode> code = sim::tw5864::ReadBurnedCode(luma.data(), kWidth, kWidth, kHeight);
  if (!code.has_value() || code->input != 0) return std::nullopt;
  std::vector<std::uint8_t> source = sim::tw5864::RenderTestPattern({0, kWidth, kHeight}, code->frame);
  constexpr int kBrighter = 64;  // well above the coding noise at the default quality
  LitPixels lit;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int i = y * kWidth + x;
      if (int{luma[i]} - int{source[i]} < kBrighter) continue;
      ++(rect.Contains(x, y) ? lit.inside : lit.outside);
    }
  }
  return lit;
}

// The luma planes FFmpeg decodes from an Annex B file.
std::vector<std::vector<std::uint8_t>> DecodeLuma(const std::filesystem::path& file) {
  std::filesystem::path raw = file;
  raw.replace_extension(".yuv");
  RunCommand("ffmpeg -v error -y -i " + file.string() + " -f rawvideo -pix_fmt yuv420p " + raw.string());
  std::vector<std::uint8_t> all = ReadFile(raw);
  const std::size_t luma = static_cast<std::size_t>(kWidth) * kHeight;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (std::size_t offset = 0; offset + luma * 3 / 2 <= all.size(); offset += luma * 3 / 2) {
    pictures.emplace_back(all.begin() + offset, all.begin() + offset + luma);
  }
  return pictures;
}

TEST_F(CustomEffectsTest, OsdTextOfARegionShowsInTheDecodedPicturesWhereItsLineIs) {
  REQUIRE_FFMPEG();
  const std::string text = "CAM 2 LOBBY";
  const Rect rect = MainTextRect(2, text.size());
  auto choose = [](const KSDATARANGE& r) { return r.SubFormat.Data1 == kFourCcH264; };
  const capture::PinStreamOptions options{VideoFilters()[0].path, 0, choose, true, 8, clock_};
  SetWord(914, 0);  // no clock on line 0: only the region's text differs from the source

  const std::vector<Received> plain = Capture(options, kSecond);
  SetWord(920, 0x12);  // region 2 (the value's low four bits)
  SetOsdText(text);
  const std::vector<Received> with_text = Capture(options, kSecond);

  const auto plain_pictures = DecodeLuma(WriteFile("plain.h264", {}, plain));
  const auto text_pictures = DecodeLuma(WriteFile("text.h264", {}, with_text));
  ASSERT_GE(plain_pictures.size(), 20u);
  ASSERT_GE(text_pictures.size(), 20u);
  for (std::size_t i : {std::size_t{0}, plain_pictures.size() - 1}) {
    std::optional<LitPixels> lit = LitAgainstSource(plain_pictures[i], rect);
    ASSERT_TRUE(lit.has_value()) << "plain picture " << i << " carries no readable code";
    EXPECT_EQ(lit->inside, 0) << "plain picture " << i << " shows something where the text would be";
    EXPECT_LT(lit->outside, 20) << "plain picture " << i;
  }
  for (std::size_t i : {std::size_t{0}, text_pictures.size() / 2, text_pictures.size() - 1}) {
    std::optional<LitPixels> lit = LitAgainstSource(text_pictures[i], rect);
    ASSERT_TRUE(lit.has_value()) << "picture " << i << " carries no readable code";
    EXPECT_GT(lit->inside, 150) << "picture " << i << ": no text on line 2";
    EXPECT_LT(lit->outside, 20) << "picture " << i << ": the text is not where line 2 is";
  }
}

// ---- Volume ---------------------------------------------------------------------------------

std::vector<std::uint8_t> WavHeader(std::uint32_t rate, std::uint32_t bytes) {
  std::vector<std::uint8_t> header;
  auto Put = [&header](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  auto Tag = [&header](const char* tag) { header.insert(header.end(), tag, tag + 4); };
  Tag("RIFF");
  Put(36 + bytes, 4);
  Tag("WAVE");
  Tag("fmt ");
  Put(16, 4);
  Put(1, 2);  // PCM
  Put(1, 2);  // mono
  Put(rate, 4);
  Put(rate * 2, 4);
  Put(2, 2);
  Put(16, 2);
  Tag("data");
  Put(bytes, 4);
  return header;
}

// The mean level FFmpeg measures, in dB.
double MeanVolume(const std::filesystem::path& wav) {
  const std::string said = RunCommand("ffmpeg -v info -nostats -i " + wav.string() + " -af volumedetect -f null - 2>&1");
  const std::string label = "mean_volume: ";
  const std::size_t at = said.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no level measured for " << wav << ": " << said;
    return 0;
  }
  return std::stod(said.substr(at + label.size()));
}

TEST_F(CustomEffectsTest, VolumeReachesTheGainRegistersAndTheLevelOfTheCapturedSound) {
  REQUIRE_FFMPEG();
  constexpr std::uint32_t kRate = 8000;
  auto pcm = [](const KSDATARANGE& r) {
    if (r.FormatSize < sizeof(KSDATARANGE_AUDIO) || r.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
    const auto& audio = reinterpret_cast<const KSDATARANGE_AUDIO&>(r);
    return audio.MinimumSampleFrequency <= kRate && kRate <= audio.MaximumSampleFrequency;
  };
  capture::PinStreamOptions options{capture::CaptureFilters(KSCATEGORY_AUDIO)[0].path, 0, pcm, false, 8, clock_};
  options.read_size = 4096;
  options.adjust = [](std::vector<std::uint8_t>& range) {
    reinterpret_cast<KSDATARANGE_AUDIO*>(range.data())->MaximumSampleFrequency = kRate;
  };
  auto Wav = [&](const std::string& name, const std::vector<Received>& received) {
    std::uint32_t bytes = 0;
    for (const Received& r : received) bytes += static_cast<std::uint32_t>(r.data.size());
    return WriteFile(name, WavHeader(kRate, bytes), received);
  };
  // Volume word: bits 4-7 the gain (3, as initialisation leaves it, passes the sound unchanged),
  // bits 8-11 the input.
  EXPECT_EQ(card().IndirectRegister(sim::tw5864::reg::kIndirectAudioGainLow), 0x33);
  const double unity = MeanVolume(Wav("unity.wav", Capture(options, 2 * kSecond)));

  SetWord(251, 0x20);  // input 0 at 2/3
  EXPECT_EQ(card().IndirectRegister(sim::tw5864::reg::kIndirectAudioGainLow), 0x32);
  const double lower = MeanVolume(Wav("lower.wav", Capture(options, 2 * kSecond)));
  EXPECT_NEAR(lower - unity, 20 * std::log10(2.0 / 3), 0.3);

  SetWord(251, 0xFF10);  // every input at 1/3
  EXPECT_EQ(card().IndirectRegister(sim::tw5864::reg::kIndirectAudioGainLow), 0x11);
  EXPECT_EQ(card().IndirectRegister(sim::tw5864::reg::kIndirectAudioGainHigh), 0x11);
  const double lowest = MeanVolume(Wav("lowest.wav", Capture(options, 2 * kSecond)));
  EXPECT_NEAR(lowest - unity, 20 * std::log10(1.0 / 3), 0.3);

  // Set while the card sleeps: kept, and in force from the next stream on (waking initialises
  // the gains to 3 again).
  ksim::DeviceNode* node = host_->cards().node(0);
  ASSERT_EQ(host_->cards().pnp().SetPower(node, PowerDeviceD3), STATUS_SUCCESS);
  SetWord(251, 0x40);  // input 0 at 4/3
  ASSERT_EQ(host_->cards().pnp().SetPower(node, PowerDeviceD0), STATUS_SUCCESS);
  const double higher = MeanVolume(Wav("higher.wav", Capture(options, 2 * kSecond)));
  EXPECT_EQ(card().IndirectRegister(sim::tw5864::reg::kIndirectAudioGainLow), 0x34);
  EXPECT_NEAR(higher - unity, 20 * std::log10(4.0 / 3), 0.3);
}

// ---- Watchdog -------------------------------------------------------------------------------

TEST_F(CustomEffectsTest, WatchdogDurationAndApplicationModeReachTheBoardMicrocontroller) {
  using sim::tw5864::Microcontroller;
  auto KicksSince = [this](sim::SimTime from) {
    std::vector<sim::SimTime> kicks = card().WatchdogKicks();
    return static_cast<int>(std::count_if(kicks.begin(), kicks.end(), [from](sim::SimTime t) { return t >= from; }));
  };
  ASSERT_TRUE(card().WatchdogArmed());
  SetWord(931, 3);
  RunFor(kSecond / 10);
  EXPECT_EQ(card().MicrocontrollerRegister(Microcontroller::kDurationRegister), 3) << "programmed once by the driver";

  // The driver kicks by itself about once a second.
  sim::SimTime from = machine().clock().Now();
  RunFor(5 * kSecond);
  EXPECT_NEAR(KicksSince(from), 5, 1);
  EXPECT_TRUE(card().BoardResets().empty());

  // Application mode: the set itself is the one kick; nobody else kicks.
  from = machine().clock().Now();
  SetWord(930, 1);
  RunFor(kSecond / 10);
  EXPECT_EQ(KicksSince(from), 1);
  from = machine().clock().Now();
  RunFor(2 * kSecond);
  EXPECT_EQ(KicksSince(from), 0) << "the driver still kicks in application mode";
  SetWord(930, 1);  // the application's kick, within the duration
  RunFor(2 * kSecond);
  EXPECT_EQ(KicksSince(from), 1);
  EXPECT_TRUE(card().BoardResets().empty()) << "kicked in time";
  RunFor(2 * kSecond);
  ASSERT_EQ(card().BoardResets().size(), 1u) << "three seconds without a kick";
  EXPECT_FALSE(card().WatchdogArmed());

  // Back to the driver's own kicks.
  SetWord(930, 0);
  from = machine().clock().Now();
  RunFor(3 * kSecond);
  EXPECT_NEAR(KicksSince(from), 3, 1);
}

}  // namespace
}  // namespace integration
