// The files a capture writes per stream: raw YV12 with a PNG snapshot of the last picture, an
// Annex B H.264 elementary stream, or a PCM WAV file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace capture {

class StreamFile {
 public:
  virtual ~StreamFile() = default;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  // Finishes the file; an empty result means success, else the reason.
  virtual std::string Close() = 0;
};

class RawFile : public StreamFile {
 public:
  explicit RawFile(const std::filesystem::path& path) : file_(path, std::ios::binary) {}
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::string Close() override;

 protected:
  std::ofstream file_;
};

// Raw YV12 pictures; the last one is also saved as a PNG beside the file.
class Yv12File : public RawFile {
 public:
  Yv12File(const std::filesystem::path& path, std::filesystem::path snapshot, int width, int height)
      : RawFile(path), snapshot_(std::move(snapshot)), width_(width), height_(height) {}
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::string Close() override;

 private:
  std::filesystem::path snapshot_;
  int width_;
  int height_;
  std::vector<std::uint8_t> last_;
};

// A canonical 44-byte WAV header whose sizes are filled in at close.
class WavFile : public StreamFile {
 public:
  WavFile(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::string Close() override;

 private:
  std::ofstream file_;
  std::uint32_t data_bytes_ = 0;
};

}  // namespace capture
