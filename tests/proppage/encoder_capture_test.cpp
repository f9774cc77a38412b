// The encoder page end to end through a capture: a GOP typed into the page is the IDR interval of
// the next H.264 stream captured from the same input, and "FROCE" makes a key picture at once,
// after which the GOP starts over. FFmpeg's prober judges the stream.
#include <fstream>
#include <mutex>
#include <sstream>

#include "tests/integration/external_tools.h"
#include "tests/proppage/page_fixture.h"
#include "tests/support/external_programs.h"

namespace cfgpage_test {
namespace {

using win32host::InputResult;

constexpr ULONG kFourCcH264 = 0x34363248;
constexpr DWORD kGop = 10;

// Key-frame flags of every picture, in decoding order, as ffprobe reads the file.
std::vector<bool> KeyPictures(const std::filesystem::path& file, std::string* errors) {
  std::istringstream lines(integration::RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "frame=key_frame,pict_type -of csv=p=0 " + file.string() +
                                                   " 2>" + file.string() + ".log"));
  std::vector<bool> keys;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    keys.push_back(line == "1,I");
    if (line != "1,I" && line != "0,P") *errors += "unexpected picture " + line + "\n";
  }
  std::ifstream log(file.string() + ".log");
  *errors += std::string(std::istreambuf_iterator<char>(log), {});
  return keys;
}

class EncoderCaptureTest : public MachinePageTest {
 protected:
  void SetUp() override {
    MachinePageTest::SetUp();
    if (HasFatalFailure()) return;
    OpenPage();
    ASSERT_EQ(win32host::Click(GetDlgItem(main(), IDC_TAB_ENCODER)), InputResult::kDelivered);
    page_ = SubPage(main(), IDC_ENC_GOP);
    ASSERT_NE(page_, nullptr);
  }

  // The input's main H.264 stream, its access units kept as delivered.
  void StartCapture() {
    stream_ = std::make_unique<capture::PinStream>();
    auto choose = [](const KSDATARANGE& r) { return r.SubFormat.Data1 == kFourCcH264; };
    ASSERT_EQ(stream_->Open({filter_path_, 0, choose, true, 8, nullptr}), "");
    stream_->Start([this](const capture::Delivery& delivery) {
      if (delivery.header->DataUsed == 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      pictures_.emplace_back(delivery.data, delivery.data + delivery.header->DataUsed);
    });
  }
  size_t Delivered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_.size();
  }
  // Lets machine time pass until `count` pictures came (a generous bound of machine time).
  void PumpUntilDelivered(size_t count) {
    for (int i = 0; i < 200 && Delivered() < count; ++i) Pump(50);
    ASSERT_GE(Delivered(), count);
  }
  std::filesystem::path StopAndWrite() {
    stream_->Stop();
    stream_.reset();
    std::filesystem::path file = data_ / "main.h264";
    std::ofstream out(file, std::ios::binary);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& picture : pictures_) out.write(reinterpret_cast<const char*>(picture.data()), picture.size());
    return file;
  }

  HWND page_ = nullptr;
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> pictures_;
};

TEST_F(EncoderCaptureTest, GopFromThePageIsTheIdrIntervalAndFroceMakesAKeyPictureAtOnce) {
  REQUIRE_FFMPEG();
  ASSERT_EQ(win32host::TypeText(GetDlgItem(page_, IDC_ENC_GOP), u"10"), InputResult::kDelivered);
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_ENC_GOP_SET)), InputResult::kDelivered);
  ASSERT_EQ(GetWord(405), kGop);

  StartCapture();
  constexpr size_t kBeforeRequest = 25;  // in the middle of the third GOP
  PumpUntilDelivered(kBeforeRequest);
  const size_t requested_at = Delivered();
  ASSERT_EQ(win32host::Click(GetDlgItem(page_, IDC_ENC_KEY_FRAME)), InputResult::kDelivered);
  PumpUntilDelivered(requested_at + 2 * kGop + 2);
  std::filesystem::path file = StopAndWrite();

  std::string errors;
  std::vector<bool> keys = KeyPictures(file, &errors);
  EXPECT_EQ(errors, "");
  ASSERT_EQ(keys.size(), Delivered()) << "every picture decoded";
  // Before the request: an IDR picture every kGop pictures from the first.
  for (size_t i = 0; i < requested_at; ++i) EXPECT_EQ(keys[i], i % kGop == 0) << "picture " << i;
  // The request is taken with the next picture the encoder schedules: one may already be on its way.
  size_t forced = requested_at;
  while (forced < keys.size() && !keys[forced]) ++forced;
  ASSERT_LE(forced, requested_at + 1) << "the key picture came " << forced - requested_at << " pictures late";
  EXPECT_NE(forced % kGop, 0u) << "a key picture of its own, not the GOP's next one";
  // From there the GOP starts over.
  for (size_t i = forced; i < keys.size(); ++i) EXPECT_EQ(keys[i], (i - forced) % kGop == 0) << "picture " << i;
}

}  // namespace
}  // namespace cfgpage_test
