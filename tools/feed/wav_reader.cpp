/*
 * Reads a RIFF WAV file, keeping only 16-bit PCM at kFeedRate in one or two channels, and hands
 * its samples out as interleaved 16-bit stereo. Open walks the chunks up to "data", records where
 * the samples begin and how many whole frames they hold, and leaves the stream there. Read then
 * moves forward, counting data_read_ against data_bytes_ and copying a mono sample into both
 * sides. Rewind goes back to data_start_ so a looping caller can play the sound again. Every
 * failure comes back as one line with the path in front.
 */
#include "tools/feed/wav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace feed {

namespace {

// Little-endian: the bytes 80 BB 00 00 give 0x0000BB80, which is 48000.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

std::string WavReader::Open(const std::string& path) {
  file_.open(path, std::ios::binary);
  if (!file_) return path + ": cannot be read: " + std::strerror(errno);
  std::string problem = ReadChunks();
  return problem.empty() ? "" : path + ": " + problem;
}

// RIFF header, then chunks until "data"; "fmt " must come before it.
std::string WavReader::ReadChunks() {
  std::uint8_t riff[12];
  if (!file_.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return "not a WAV file (no RIFF/WAVE header)";
  }
  bool have_format = false;
  for (;;) {
    std::uint8_t chunk[8];
    if (!file_.read(reinterpret_cast<char*>(chunk), sizeof chunk)) return "no data chunk";
    const std::uint32_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // At least 16 bytes are needed for the fields read below; the upper bound keeps a damaged
      // size from asking for a huge buffer.
      if (size < 16 || size > 1024) return "the format chunk is damaged";
      std::vector<std::uint8_t> format(size);
      if (!file_.read(reinterpret_cast<char*>(format.data()), size)) return "the format chunk is cut short";
      // The fields sit at fixed offsets in the format chunk: the tag at 0, channels at 2, the rate
      // at 4 and the bits per sample at 14.
      const std::uint16_t tag = Le16(format.data());
      channels_ = Le16(format.data() + 2);
      rate_ = Le32(format.data() + 4);
      bits_ = Le16(format.data() + 14);
      if (tag != kFormatPcm && tag != kFormatExtensible) return "only PCM WAV files are supported";
      if (bits_ != 16)
        return std::to_string(bits_) + "-bit samples are not supported: the virtual camera takes 16-bit PCM";
      if (channels_ != 1 && channels_ != 2) {
        return std::to_string(channels_) + " channels are not supported: the virtual camera takes mono or stereo";
      }
      if (rate_ != kFeedRate) {
        return std::to_string(rate_) +
               " Hz is not supported: the virtual camera's sound is 48000 Hz (convert with "
               "ffmpeg -ar 48000)";
      }
      have_format = true;
      // Chunks are padded to an even length, so an odd size skips one pad byte to keep the next
      // chunk header aligned.
      if (size % 2 != 0) file_.ignore(1);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return "the data chunk comes before the format chunk";
      data_start_ = file_.tellg();
      // A writer that never came back to fill in the size leaves 0 or 0xFFFFFFFF: read to the end.
      file_.seekg(0, std::ios::end);
      // The bytes from the start of the samples to the end of the file; a declared size of 1000
      // with only 600 bytes left reads 600.
      const std::uint64_t rest = static_cast<std::uint64_t>(file_.tellg() - data_start_);
      data_bytes_ = size == 0 || size == 0xFFFFFFFFu ? rest : std::min<std::uint64_t>(size, rest);
      // The count is trimmed to whole frames: stereo frames are 4 bytes, so 1002 bytes become
      // 1000.
      data_bytes_ -= data_bytes_ % (2u * channels_);
      // Seeks back so that the first Read starts at the first sample.
      file_.seekg(data_start_);
      return data_bytes_ == 0 ? "holds no samples" : "";
    } else {
      // Unknown chunks are skipped along with their pad byte.
      file_.ignore(static_cast<std::streamsize>(size) + size % 2);
    }
  }
}

unsigned WavReader::Read(unsigned frames, std::vector<std::uint8_t>* stereo) {
  const unsigned frame_bytes = 2 * channels_;
  // The request is clipped to the whole frames not yet handed out.
  const std::uint64_t left = (data_bytes_ - data_read_) / frame_bytes;
  frames = static_cast<unsigned>(std::min<std::uint64_t>(frames, left));
  raw_.resize(static_cast<std::size_t>(frames) * frame_bytes);
  file_.read(reinterpret_cast<char*>(raw_.data()), static_cast<std::streamsize>(raw_.size()));
  // A short read at a truncated file counts only the whole frames that arrived, and data_read_
  // advances by just those.
  frames = static_cast<unsigned>(static_cast<std::size_t>(file_.gcount()) / frame_bytes);
  data_read_ += static_cast<std::uint64_t>(frames) * frame_bytes;
  stereo->resize(static_cast<std::size_t>(frames) * 4);
  for (unsigned f = 0; f < frames; ++f) {
    const std::uint8_t* in = raw_.data() + static_cast<std::size_t>(f) * frame_bytes;
    std::uint8_t* out = stereo->data() + static_cast<std::size_t>(f) * 4;
    std::memcpy(out, in, 2);
    // A mono file has a 2-byte frame, so the same sample fills both the left and right sides.
    std::memcpy(out + 2, channels_ == 2 ? in + 2 : in, 2);
  }
  return frames;
}

bool WavReader::Rewind() {
  // Reaching the end sets eof and fail, which would make the seekg fail unless the flags are
  // cleared first.
  file_.clear();
  file_.seekg(data_start_);
  data_read_ = 0;
  return static_cast<bool>(file_);
}

}  // namespace feed
