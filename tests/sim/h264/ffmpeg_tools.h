#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::tw5864::h264::testing {

// Judges streams with Debian's ffmpeg and ffprobe, run as separate programs (found and required
// through tests/support/external_programs.h).

// A file in the test's temporary folder, removed when the object goes.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& name);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& Path() const { return path_; }
  void Write(const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> Read() const;

 private:
  std::string path_;
};

struct DecodeOutput {
  int exitCode = -1;
  std::string messages;      // everything ffmpeg printed on stderr at -v error
  std::vector<uint8_t> yuv;  // raw yuv420p pictures, one after the other
};
DecodeOutput DecodeH264(const std::string& path);

// `ffprobe -show_streams` output.
std::string ProbeStreams(const std::string& path);

}  // namespace sim::tw5864::h264::testing
