#include "tools/capture/stream_stats.h"

#include <algorithm>

namespace capture {

void StreamStats::Count(const Delivery& delivery) {
  const KSSTREAM_HEADER& header = *delivery.header;
  if (header.DataUsed == 0) {
    ++empty_;
    return;
  }
  ++delivered_;
  bytes_ += header.DataUsed;
  if (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) ++key_frames_;
  if (delivery.frame_info != nullptr) {
    LONGLONG picture = delivery.frame_info->PictureNumber;
    if (last_picture_ && picture > *last_picture_ + 1) gaps_ += static_cast<std::uint64_t>(picture - *last_picture_ - 1);
    last_picture_ = picture;
  }
  if (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) {
    // A packet is lost only where the driver marks a break: a packet handled late is stamped late
    // and the next ones close up, so a wide step alone is jitter. The step says how many are gone.
    const bool marked_break = (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY) != 0;
    if (delivery.frame_info == nullptr && nominal_interval_ > 0 && first_time_ && marked_break) {
      LONGLONG step = header.PresentationTime.Time - last_time_;
      LONGLONG missing = (step + nominal_interval_ / 2) / nominal_interval_ - 1;
      gaps_ += static_cast<std::uint64_t>(std::max<LONGLONG>(missing, 1));
    }
    if (!first_time_) first_time_ = header.PresentationTime.Time;
    last_time_ = header.PresentationTime.Time;
    ++timed_;
  }
}

std::uint64_t StreamStats::dropped() const {
  std::uint64_t driver = driver_drops_ ? static_cast<std::uint64_t>(std::max<LONGLONG>(*driver_drops_, 0)) : 0;
  return std::max(gaps_, driver);
}

double StreamStats::rate() const {
  if (timed_ < 2 || last_time_ <= first_time()) return 0.0;
  return static_cast<double>(timed_ - 1) * 1e7 / static_cast<double>(last_time_ - first_time());
}

}  // namespace capture
