// What a capture application counts per stream: delivered and dropped frames (from the
// picture-number gaps and the driver's own count), the presentation-time span and the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/capture/pin_stream.h"

namespace capture {

class StreamStats {
 public:
  void Count(const Delivery& delivery);
  void SetDriverDrops(std::optional<LONGLONG> drops) { driver_drops_ = drops; }
  // For streams without picture numbers: a packet the driver marks as following a break counts
  // the packets missing before it from its time step (at least one).
  void SetNominalInterval(LONGLONG interval) { nominal_interval_ = interval; }

  std::uint64_t delivered() const { return delivered_; }
  std::uint64_t empty() const { return empty_; }
  std::uint64_t gaps() const { return gaps_; }
  std::uint64_t dropped() const;
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t key_frames() const { return key_frames_; }
  bool has_times() const { return first_time_.has_value(); }
  LONGLONG first_time() const { return first_time_.value_or(0); }
  LONGLONG last_time() const { return last_time_; }
  // Frames per second over the presentation-time span.
  double rate() const;

 private:
  std::uint64_t delivered_ = 0;
  std::uint64_t empty_ = 0;
  std::uint64_t gaps_ = 0;
  std::uint64_t bytes_ = 0;
  std::uint64_t key_frames_ = 0;
  std::optional<LONGLONG> last_picture_;
  std::optional<LONGLONG> first_time_;
  LONGLONG last_time_ = 0;
  std::uint64_t timed_ = 0;
  std::optional<LONGLONG> driver_drops_;
  LONGLONG nominal_interval_ = 0;
};

}  // namespace capture
