// A Y4M video read frame by frame into the YV12 pictures the virtual camera carries. Only 4:2:0
// 8-bit files are taken (the C tag absent or one of the 4:2:0 sitings); any other chroma, a
// damaged header or a frame cut short gets one line saying so.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace feed {

class Y4mReader {
 public:
  // An empty result means success, else the reason.
  std::string Open(const std::string& path);
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  // Frames per second as the header gives them (30000/1001 when it gives none).
  unsigned rate_num() const { return rate_num_; }
  unsigned rate_den() const { return rate_den_; }
  std::size_t frame_bytes() const { return static_cast<std::size_t>(width_) * height_ * 3 / 2; }

  // The next picture as YV12 (Y, V, U planes). False at the end of the file or on a damaged
  // frame (error() then says which).
  bool Read(std::vector<std::uint8_t>* yv12);
  // Starts again at the first frame.
  bool Rewind();
  const std::string& error() const { return error_; }
  std::uint64_t frames_read() const { return frames_read_; }

 private:
  std::string ParseHeader(const std::string& line);

  std::string path_;
  std::ifstream file_;
  std::streampos first_frame_{};
  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned rate_num_ = 30000;
  unsigned rate_den_ = 1001;
  std::vector<std::uint8_t> i420_;
  std::uint64_t frames_read_ = 0;
  std::string error_;
};

}  // namespace feed
