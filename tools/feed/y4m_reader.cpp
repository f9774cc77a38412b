/*
 * Parses a YUV4MPEG2 header line for the picture size, frame rate and chroma, then reads each
 * FRAME record's planar 4:2:0 picture and swaps its chroma planes into YV12 order. Open checks the
 * header, remembers where the first frame starts and sizes the I420 buffer to frame_bytes(). Read
 * reuses that buffer for every frame and sets error_ only when it stops on something other than a
 * clean end of file. Rewind seeks back to the first frame and resets the count.
 */
#include "tools/feed/y4m_reader.h"

#include <cerrno>
#include <cstring>
#include <sstream>

namespace feed {

namespace {

constexpr std::size_t kMaxHeaderLine = 1024;
// Large enough for any picture a capture pin takes, small enough that a typo in a header
// cannot ask for gigabytes.
constexpr unsigned kMaxDimension = 4096;

// Reads up to '\n' and drops it. Returns false at end of file, or when a line grows past
// kMaxHeaderLine; in the second case the partial line is kept, and Read uses that to report a
// damaged header.
bool ReadLine(std::ifstream& file, std::string* line) {
  line->clear();
  char c;
  while (file.get(c)) {
    if (c == '\n') return true;
    if (line->size() >= kMaxHeaderLine) return false;
    line->push_back(c);
  }
  return false;
}

bool ParseRatio(const std::string& text, unsigned* num, unsigned* den) {
  unsigned long a = 0;
  unsigned long b = 0;
  char colon = 0;
  std::istringstream in(text);
  // For example "30000:1001" gives 30000 and 1001. A value without a colon, a zero, or a value
  // above a million in either part is refused.
  if (!(in >> a >> colon >> b) || colon != ':' || a == 0 || b == 0 || a > 1'000'000 || b > 1'000'000) return false;
  *num = static_cast<unsigned>(a);
  *den = static_cast<unsigned>(b);
  return true;
}

bool IsFourTwoZero(const std::string& chroma) {
  return chroma == "420" || chroma == "420jpeg" || chroma == "420paldv" || chroma == "420mpeg2";
}

}  // namespace

std::string Y4mReader::Open(const std::string& path) {
  path_ = path;
  file_.open(path, std::ios::binary);
  if (!file_) return path + ": cannot be read: " + std::strerror(errno);
  std::string line;
  if (!ReadLine(file_, &line)) return path + ": not a Y4M file (no header line)";
  std::string problem = ParseHeader(line);
  if (!problem.empty()) return path + ": " + problem;
  first_frame_ = file_.tellg();
  i420_.resize(frame_bytes());
  return "";
}

std::string Y4mReader::ParseHeader(const std::string& line) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "YUV4MPEG2") return "not a Y4M file (it does not start with YUV4MPEG2)";
  // When no C tag is present, 420jpeg is assumed, which passes the check below.
  std::string chroma = "420jpeg";
  while (words >> word) {
    const char tag = word[0];
    const std::string value = word.substr(1);
    if (tag == 'W' || tag == 'H') {
      char* end = nullptr;
      const unsigned long n = std::strtoul(value.c_str(), &end, 10);
      // The end check rejects trailing text such as "640x"; W4097 is over kMaxDimension and is
      // also rejected.
      if (value.empty() || *end != 0 || n == 0 || n > kMaxDimension)
        return "the header's size " + word + " is not valid";
      (tag == 'W' ? width_ : height_) = static_cast<unsigned>(n);
    } else if (tag == 'F') {
      if (!ParseRatio(value, &rate_num_, &rate_den_)) return "the header's frame rate " + word + " is not valid";
    } else if (tag == 'C') {
      chroma = value;
    }
  }
  if (width_ == 0 || height_ == 0) return "the header gives no picture size";
  if (!IsFourTwoZero(chroma)) {
    return "chroma C" + chroma +
           " is not supported: the virtual camera carries 8-bit 4:2:0 pictures (convert with "
           "ffmpeg -pix_fmt yuv420p)";
  }
  // The chroma planes are half the width and half the height, so odd sizes do not divide evenly.
  if (width_ % 2 != 0 || height_ % 2 != 0) return "a 4:2:0 picture needs an even width and height";
  return "";
}

bool Y4mReader::Read(std::vector<std::uint8_t>* yv12) {
  std::string line;
  // At a clean end of file the line is empty and no error is set; a partial last line counts as
  // damage.
  if (!ReadLine(file_, &line)) {
    if (!line.empty()) error_ = path_ + ": frame " + std::to_string(frames_read_) + " has a damaged header";
    return false;
  }
  // Checks that the line starts with FRAME; any frame parameters after it are ignored.
  if (line.rfind("FRAME", 0) != 0) {
    error_ = path_ + ": frame " + std::to_string(frames_read_) + " does not start with FRAME";
    return false;
  }
  file_.read(reinterpret_cast<char*>(i420_.data()), static_cast<std::streamsize>(i420_.size()));
  if (static_cast<std::size_t>(file_.gcount()) != i420_.size()) {
    error_ = path_ + ": frame " + std::to_string(frames_read_) + " is cut short";
    return false;
  }
  // I420 holds U before V; YV12 the other way round.
  const std::size_t luma = static_cast<std::size_t>(width_) * height_;
  // For 640x480, luma is 307200 bytes and each chroma plane is 76800 bytes, for 460800 in all,
  // which equals frame_bytes().
  const std::size_t quarter = luma / 4;
  yv12->resize(i420_.size());
  std::memcpy(yv12->data(), i420_.data(), luma);
  // The V plane follows U in the source but goes first in the output.
  std::memcpy(yv12->data() + luma, i420_.data() + luma + quarter, quarter);
  std::memcpy(yv12->data() + luma + quarter, i420_.data() + luma, quarter);
  ++frames_read_;
  return true;
}

bool Y4mReader::Rewind() {
  frames_read_ = 0;
  // Clears the end-of-file flags first, or the seekg below would fail.
  file_.clear();
  file_.seekg(first_frame_);
  return static_cast<bool>(file_);
}

}  // namespace feed
