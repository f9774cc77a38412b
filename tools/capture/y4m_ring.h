// The preview as a Y4M file holding only the last N pictures: pictures go round a ring of N
// slots in a scratch file, and closing writes the Y4M header and the slots in capture order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/capture/frame_rate.h"
#include "tools/capture/pending_file.h"

namespace capture {

struct Y4mFormat {
  int width = 0;
  int height = 0;
  FrameRate rate;  // when the pictures' own times are too few to measure it
};

class Y4mRing {
 public:
  Y4mRing(const std::filesystem::path& path, const Y4mFormat& format, unsigned capacity);

  // Takes one YV12 picture (Y, V, U planes) with its presentation time (100 ns units); a
  // picture of another size is refused.
  void Write(const std::uint8_t* yv12, std::size_t size, std::int64_t time);
  // The last picture as YV12 (empty before the first).
  const std::vector<std::uint8_t>& last() const { return last_; }
  std::uint64_t written() const { return written_; }

  // Writes the Y4M file and gives it its name; an empty result means success, else the reason.
  std::string Close();

 private:
  std::size_t PictureSize() const;

  Y4mFormat format_;
  unsigned capacity_;
  PendingFile file_;
  PendingFile ring_path_;
  std::fstream ring_;
  std::vector<std::uint8_t> last_;
  std::uint64_t written_ = 0;
  std::int64_t first_time_ = 0;
  std::int64_t last_time_ = 0;
};

}  // namespace capture
