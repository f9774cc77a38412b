/*
 * Routes capture bytes through a PendingFile. Writes go to its temporary path, and Close either
 * commits the file under its final name or discards it if any write failed. WavFile writes a
 * 44-byte header with zero sizes first and patches the RIFF and data sizes in Close, so Close must
 * follow the last Write.
 */
#include "tools/capture/stream_files.h"

namespace capture {

namespace {

void PutLe(std::ofstream& file, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string Finish(std::ofstream& file, PendingFile& pending) {
  file.close();
  // Checked after close, so a failure on any earlier write or on the final flush discards the
  // temporary file.
  if (!file) {
    pending.Discard();
    return "the file could not be written";
  }
  return pending.Commit();
}

}  // namespace

void RawFile::Write(const std::uint8_t* data, std::size_t size) {
  file_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string RawFile::Close() { return Finish(file_, pending_); }

WavFile::WavFile(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits)
    : pending_(path), file_(pending_.temp_path(), std::ios::binary) {
  // Block alignment is the number of bytes per sample frame: 2 channels of 16 bits give 4, and at
  // 48000 Hz the byte rate becomes 192000.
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
  // The RIFF size counts everything after its own 8-byte chunk header: 36 header bytes plus the
  // samples.
  PutLe(file_, 36 + data_bytes_, 4);
  // Offset 40 is the data chunk's size field, which follows the "data" tag at 36.
  file_.seekp(40);
  PutLe(file_, data_bytes_, 4);
  return Finish(file_, pending_);
}

}  // namespace capture
