// Shared by the feeder's tests: a machine with the virtual camera switched on and sections of this
// run only, and the clip files a feeder reads.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/section/named_section.h"
#include "platform/kernel/section/shm_name.h"
#include "tests/integration/capture_fixture.h"

namespace feed_test {

constexpr const char* kVirtualCameraSetting = "CustomVirtualCaptureDeviceProperty";

class FeedTest : public integration::CaptureTest {
 protected:
  void SetUp() override {
    // A run that was killed cannot hand its sections to this one.
    ASSERT_TRUE(ksim::SetSharedMemoryPrefix("capdrv-feed-" + std::to_string(::getpid())));
    folder_ = std::filesystem::temp_directory_path() / ("capdrv-feed-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    integration::CaptureTest::SetUp();
  }
  void TearDown() override {
    integration::CaptureTest::TearDown();
    EXPECT_EQ(ksim::RemoveSharedSections(), 0u);
    std::filesystem::remove_all(folder_);
  }
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    if (VirtualCamera()) options.settings = {{kVirtualCameraSetting, 1}};
    return options;
  }
  virtual bool VirtualCamera() const { return true; }

  std::filesystem::path folder_;
};

// A Y4M file of `frames` 4:2:0 pictures: `picture(n)` gives picture n in I420 order.
template <typename Picture>
void WriteY4m(const std::filesystem::path& path, unsigned width, unsigned height, const std::string& extra_tags,
              unsigned frames, Picture picture) {
  std::ofstream file(path, std::ios::binary);
  file << "YUV4MPEG2 W" << width << " H" << height << " F30000:1001 Ip A1:1" << extra_tags << "\n";
  for (unsigned n = 0; n < frames; ++n) {
    const std::vector<std::uint8_t> bytes = picture(n);
    file << "FRAME\n";
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// A canonical PCM WAV file.
inline void WriteWav(const std::filesystem::path& path, unsigned rate, unsigned channels, unsigned bits,
                     const std::vector<std::uint8_t>& samples) {
  auto le = [](std::ofstream& file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.put(static_cast<char>(value >> (8 * i) & 0xFF));
  };
  std::ofstream file(path, std::ios::binary);
  const std::uint32_t block = channels * bits / 8;
  file.write("RIFF", 4);
  le(file, 36 + static_cast<std::uint32_t>(samples.size()), 4);
  file.write("WAVEfmt ", 8);
  le(file, 16, 4);
  le(file, 1, 2);
  le(file, channels, 2);
  le(file, rate, 4);
  le(file, rate * block, 4);
  le(file, block, 2);
  le(file, bits, 2);
  file.write("data", 4);
  le(file, static_cast<std::uint32_t>(samples.size()), 4);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

}  // namespace feed_test
