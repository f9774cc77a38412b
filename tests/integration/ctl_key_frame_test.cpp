// The control tool end to end: a key-frame rate set with `ctl` is saved with the card's settings
// when the tool's filters close, and the next capture on the same registry folder streams with that
// GOP, as FFmpeg's prober reads it from the stream.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tests/integration/capture_fixture.h"
#include "tests/integration/external_tools.h"
#include "tests/support/external_programs.h"

namespace integration {
namespace {

constexpr ULONG kFourCcH264 = 0x34363248;
constexpr int kKeyFrameRate = 7;

std::filesystem::path StateDir() {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("capdrv-ctl-keyframe-" + std::to_string(getpid()));
  return dir;
}

class CtlKeyFrameTest : public CaptureTest {
 protected:
  // The machine boots on the registry folder the tool wrote.
  void SetUp() override {
    std::filesystem::remove_all(StateDir());
    std::string command = std::string(CTL_PROGRAM) + " --state " + StateDir().string() +
                          " --set VIDEOCOMPRESSION.KEYFRAME_RATE=" + std::to_string(kKeyFrameRate) + " 2>&1";
    ctl_output_ = RunCommand(command + "; echo exit=$?");
    CaptureTest::SetUp();
  }
  void TearDown() override {
    CaptureTest::TearDown();
    std::filesystem::remove_all(StateDir());
  }
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.state_dir = StateDir();
    return options;
  }

  std::string ctl_output_;
};

// Each picture type in decoding order, as ffprobe reads it ("I", "P").
std::vector<std::string> PictureTypes(const std::filesystem::path& file) {
  std::istringstream lines(RunCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pict_type,key_frame "
                                      "-of csv=p=0 " + file.string()));
  std::vector<std::string> types;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) types.push_back(line);
  }
  return types;
}

TEST_F(CtlKeyFrameTest, KeyFrameRateSetWithTheToolIsTheGopOfTheNextCapture) {
  ASSERT_NE(ctl_output_.find("KEYFRAME_RATE = " + std::to_string(kKeyFrameRate)), std::string::npos) << ctl_output_;
  ASSERT_NE(ctl_output_.find("exit=0"), std::string::npos) << ctl_output_;
  REQUIRE_FFMPEG();

  HANDLE clock = nullptr;
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  capture::PinStream pin;
  Recorder recorder(machine().clock());
  auto choose = [](const KSDATARANGE& r) { return r.SubFormat.Data1 == kFourCcH264; };
  ASSERT_EQ(pin.Open({VideoFilters()[0].path, 0, choose, true, 8, clock}), "");
  pin.Start([&recorder](const capture::Delivery& d) { recorder(d); });
  RunFor(kSecond);
  pin.Stop();
  ksuser::CloseHandle(clock);

  std::filesystem::path file = StateDir() / "main.h264";
  {
    std::ofstream out(file, std::ios::binary);
    for (const Received& r : recorder.Take()) {
      out.write(reinterpret_cast<const char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
    }
  }
  std::vector<std::string> types = PictureTypes(file);
  ASSERT_GE(types.size(), 3u * kKeyFrameRate) << "too few pictures decoded";
  for (std::size_t i = 0; i < types.size(); ++i) {
    // csv: key_frame,pict_type
    EXPECT_EQ(types[i], i % kKeyFrameRate == 0 ? "1,I" : "0,P") << "picture " << i;
  }
}

}  // namespace
}  // namespace integration
