/*
 * Runs ffmpeg and ffprobe as shell commands on an H.264 stream on disk and collects what they
 * produce through temporary files. TemporaryFile gives each file a path in the system temporary
 * directory that is unique within the process and across processes, and deletes the file when the
 * object is destroyed. DecodeH264 and ProbeStreams create their output files first, point shell
 * redirections at those paths, run the command with std::system, and read the files back before
 * the objects go out of scope.
 */
#include "tests/sim/h264/ffmpeg_tools.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sim::tw5864::h264::testing {
namespace {

// If the file cannot be opened, the stream is in a failed state, the iterator range is empty and
// the result is an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Single quotes make the shell treat a path with spaces as one word.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

TemporaryFile::TemporaryFile(const std::string& name) {
  // The process id keeps concurrent test processes apart. The atomic counter keeps objects within
  // one process apart, even across threads. An example name is tw5864_h264_1234_0_decoded.yuv.
  static std::atomic<int> counter{0};
  path_ = (std::filesystem::temp_directory_path() /
           ("tw5864_h264_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + name))
              .string();
}

TemporaryFile::~TemporaryFile() {
  // The error_code overload keeps the destructor from throwing when the file was never created.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void TemporaryFile::Write(const std::vector<uint8_t>& bytes) const {
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> TemporaryFile::Read() const {
  const std::string text = ReadText(path_);
  return std::vector<uint8_t>(text.begin(), text.end());
}

DecodeOutput DecodeH264(const std::string& path) {
  const TemporaryFile yuv("decoded.yuv");
  const TemporaryFile messages("ffmpeg.txt");
  const std::string command = "ffmpeg -nostdin -v error -y -f h264 -i " + Quoted(path) +
                              " -f rawvideo -pix_fmt yuv420p " + Quoted(yuv.Path()) + " 2>" +
                              Quoted(messages.Path());
  DecodeOutput output;
  // std::system returns the raw wait status on POSIX, not the program's exit code itself.
  output.exitCode = std::system(command.c_str());
  output.messages = ReadText(messages.Path());
  output.yuv = yuv.Read();
  return output;
}

std::string ProbeStreams(const std::string& path) {
  const TemporaryFile report("ffprobe.txt");
  const std::string command =
      "ffprobe -v error -show_streams " + Quoted(path) + " >" + Quoted(report.Path()) + " 2>&1";
  (void)std::system(command.c_str());
  return ReadText(report.Path());
}

}  // namespace sim::tw5864::h264::testing
