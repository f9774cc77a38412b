#include "tools/capture/stream_files.h"

#include "tools/capture/png_snapshot.h"

namespace capture {

namespace {

void PutLe(std::ofstream& file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

void RawFile::Write(const std::uint8_t* data, std::size_t size) {
  file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string RawFile::Close() {
  file_.close();
  return file_ ? "" : "the file could not be written";
}

void Yv12File::Write(const std::uint8_t* data, std::size_t size) {
  RawFile::Write(data, size);
  last_.assign(data, data + size);
}

std::string Yv12File::Close() {
  std::string raw = RawFile::Close();
  std::string png = WriteYv12AsPng(snapshot_, last_, width_, height_);
  return !raw.empty() ? raw : png;
}

WavFile::WavFile(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits)
    : file_(path, std::ios::binary) {
  std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  file_.write("RIFF", 4);
  PutLe(file_, 0, 4);  // filled in at close
  file_.write("WAVEfmt ", 8);
  PutLe(file_, 16, 4);
  PutLe(file_, 1, 2);  // PCM
  PutLe(file_, channels, 2);
  PutLe(file_, rate, 4);
  PutLe(file_, rate * block, 4);
  PutLe(file_, block, 2);
  PutLe(file_, bits, 2);
  file_.write("data", 4);
  PutLe(file_, 0, 4);
}

void WavFile::Write(const std::uint8_t* data, std::size_t size) {
  file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  data_bytes_ += static_cast<std::uint32_t>(size);
}

std::string WavFile::Close() {
  file_.seekp(4);
  PutLe(file_, 36 + data_bytes_, 4);
  file_.seekp(40);
  PutLe(file_, data_bytes_, 4);
  file_.close();
  return file_ ? "" : "the file could not be written";
}

}  // namespace capture
