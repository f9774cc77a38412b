// The raw files a capture writes on request (--raw): an Annex B H.264 elementary stream or a PCM
// WAV file, each under a temporary name until it is complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/capture/pending_file.h"

namespace capture {

class StreamFile {
 public:
  virtual ~StreamFile() = default;
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  // Finishes the file and gives it its name; an empty result means success, else the reason.
  virtual std::string Close() = 0;
};

class RawFile : public StreamFile {
 public:
  explicit RawFile(const std::filesystem::path& path) : pending_(path), file_(pending_.temp_path(), std::ios::binary) {}
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::string Close() override;

 private:
  PendingFile pending_;
  std::ofstream file_;
};

// A canonical 44-byte WAV header whose sizes are filled in at close.
class WavFile : public StreamFile {
 public:
  WavFile(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits);
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::string Close() override;

 private:
  PendingFile pending_;
  std::ofstream file_;
  std::uint32_t data_bytes_ = 0;
};

}  // namespace capture
