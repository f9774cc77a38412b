// The last picture of an H.264 stream, for the contact sheet: the packets since the last key
// frame are kept, and libavcodec decodes them once the capture is over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// A packed I420 picture (Y, then U, then V).
struct I420Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> data;
  bool empty() const { return data.empty(); }
};

class H264LastPicture {
 public:
  void Add(const std::uint8_t* data, std::size_t size, bool key);
  // Decodes the kept packets; the picture is empty (and `error` says why) when none decodes.
  I420Picture Decode(std::string* error = nullptr) const;

 private:
  std::vector<std::vector<std::uint8_t>> since_key_;
};

}  // namespace capture
