// A WAV file read as the blocks the virtual camera's audio takes: 16-bit PCM, mono or stereo, at
// 48000 Hz (the rate of the virtual audio pin; the driver passes other source rates through
// unconverted, which would change the pitch), handed out as stereo frames.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace feed {

constexpr unsigned kFeedRate = 48000;

class WavReader {
 public:
  // An empty result means success, else the reason.
  std::string Open(const std::string& path);
  unsigned rate() const { return rate_; }
  unsigned channels() const { return channels_; }
  std::uint64_t frames() const { return data_bytes_ / (2u * channels_); }

  // Up to `frames` stereo 16-bit frames (a mono file feeds both sides); the number read, 0 at the end.
  unsigned Read(unsigned frames, std::vector<std::uint8_t>* stereo);
  bool Rewind();

 private:
  std::string ReadChunks();

  std::ifstream file_;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  unsigned bits_ = 0;
  std::streampos data_start_{};
  std::uint64_t data_bytes_ = 0;
  std::uint64_t data_read_ = 0;
  std::vector<std::uint8_t> raw_;
};

}  // namespace feed
