/*
 * Keeps the last N preview pictures in a ring of slots on disk and turns them into a Y4M file at
 * Close. Write reorders each YV12 picture's planes into Y4M order as it stores it. Close therefore
 * only copies the slots out oldest first, behind a header whose frame rate is measured from the
 * first and last presentation times and the picture count. The scratch ring is discarded at Close
 * whether the Y4M is written or not.
 */
#include "tools/capture/y4m_ring.h"

namespace capture {

// A capacity of 0 becomes 1, so the slot arithmetic never takes a remainder by zero; trunc empties
// any scratch file left from an earlier run.
Y4mRing::Y4mRing(const std::filesystem::path& path, const Y4mFormat& format, unsigned capacity)
    : format_(format),
      capacity_(capacity == 0 ? 1 : capacity),
      file_(path),
      ring_path_(path.string() + "-ring"),
      ring_(ring_path_.temp_path(), std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) {}

// A full-size Y plane plus two chroma planes of halved dimensions, rounded down; 704x480 gives
// 337920 + 2 × 84480 = 506880 bytes.
std::size_t Y4mRing::PictureSize() const {
  return static_cast<std::size_t>(format_.width) * format_.height + 2 * static_cast<std::size_t>(format_.width / 2) *
                                                                         (format_.height / 2);
}

void Y4mRing::Write(const std::uint8_t* yv12, std::size_t size, std::int64_t time) {
  if (size != PictureSize()) return;
  if (written_ == 0) first_time_ = time;
  last_time_ = time;
  // Y4M's 4:2:0 carries U before V, YV12 the other way round.
  std::size_t luma = static_cast<std::size_t>(format_.width) * format_.height;
  std::size_t chroma = (size - luma) / 2;
  // The one copy a picture needs (the read's buffer goes back to the driver): the last picture;
  // the slot is written from it plane by plane.
  last_.assign(yv12, yv12 + size);
  const char* planes = reinterpret_cast<const char*>(last_.data());
  // Slot written_ % capacity_: with 90 slots, picture 90 overwrites slot 0, which holds the oldest
  // picture.
  ring_.seekp(static_cast<std::streamoff>((written_ % capacity_) * size));
  ring_.write(planes, static_cast<std::streamsize>(luma));
  ring_.write(planes + luma + chroma, static_cast<std::streamsize>(chroma));
  ring_.write(planes + luma, static_cast<std::streamsize>(chroma));
  ++written_;
}

std::string Y4mRing::Close() {
  std::size_t size = PictureSize();
  FrameRate rate = MeasuredFrameRate(first_time_, last_time_, written_, FrameDurationOf(format_.rate));
  std::ofstream out(file_.temp_path(), std::ios::binary | std::ios::trunc);
  out << "YUV4MPEG2 W" << format_.width << " H" << format_.height << " F" << rate.num << ":" << rate.den
      << " Ip A1:1 C420jpeg XCOLORRANGE=LIMITED\n";
  // With 250 written and 90 slots, k runs from 160 to 249, starting at slot 70 and wrapping round
  // to slot 69.
  std::uint64_t kept = std::min<std::uint64_t>(written_, capacity_);
  std::vector<char> picture(size);
  // Flushing makes the last writes readable through the same stream before the slots are read
  // back.
  ring_.flush();
  for (std::uint64_t k = written_ - kept; k < written_ && ring_ && out; ++k) {
    ring_.seekg(static_cast<std::streamoff>((k % capacity_) * size));
    ring_.read(picture.data(), static_cast<std::streamsize>(size));
    out << "FRAME\n";
    out.write(picture.data(), static_cast<std::streamsize>(size));
  }
  bool ring_ok = static_cast<bool>(ring_);
  ring_.close();
  ring_path_.Discard();
  out.close();
  // A failed write is reported before the empty case, and in both cases no Y4M file is given its
  // name.
  if (!ring_ok || !out) {
    file_.Discard();
    return "the Y4M file could not be written";
  }
  if (written_ == 0) {
    file_.Discard();
    return "no picture to write";
  }
  return file_.Commit();
}

}  // namespace capture
