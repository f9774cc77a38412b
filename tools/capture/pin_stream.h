// One capture pin as an application drives it through the user-mode door: open the filter,
// intersect a format from the pin's own ranges, create the pin with the machine's clock as master
// clock, and keep a few reads in flight on a thread of its own until asked to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/user/ks_user.h"

namespace capture {

// Chooses, among the pin's data ranges, the one to ask the intersection for.
using RangeChooser = std::function<bool(const KSDATARANGE& range)>;
// Turns the chosen range into the caller's range of the intersection (e.g. a lower rate).
using RangeAdjuster = std::function<void(std::vector<std::uint8_t>& range)>;

// What one completed read delivered.
struct Delivery {
  const KSSTREAM_HEADER* header;
  const KS_FRAME_INFO* frame_info;  // video pins only
  const std::uint8_t* data;
};
using DeliverySink = std::function<void(const Delivery&)>;

struct PinStreamOptions {
  std::u16string filter_path;
  ULONG pin_id = 0;
  RangeChooser choose;
  bool video = true;       // the header carries frame information
  ULONG reads_in_flight = 4;
  HANDLE clock = nullptr;  // master clock, or none
  RangeAdjuster adjust;    // optional
  ULONG read_size = 0;     // bytes per read; 0: the format's sample size
};

class PinStream {
 public:
  PinStream() = default;
  ~PinStream();
  PinStream(const PinStream&) = delete;
  PinStream& operator=(const PinStream&) = delete;

  // Opens the filter and creates the pin; an empty result means success, else the reason.
  std::string Open(const PinStreamOptions& options);
  const std::vector<std::uint8_t>& format() const { return format_; }
  ULONG frame_size() const { return frame_size_; }
  // The pin's handle once open (for property requests on the pin).
  HANDLE pin() const { return pin_; }
  // The filter handle the pin was created on (for requests that follow the pin's format).
  HANDLE filter() const { return filter_; }

  // Runs the pin and calls the sink from the stream's own thread for every completed read.
  void Start(DeliverySink sink);
  // Asks the stream to stop without waiting, so many streams can be asked at once.
  void RequestStop() { stop_requested_ = true; }
  // Asks the stream to stop, then waits (a machine wait) until its thread has stopped the pin,
  // collected every read and closed its handles.
  void Stop();

  // The dropped-frames property as last read before the pin stopped (video pins).
  std::optional<KSPROPERTY_DROPPEDFRAMES_CURRENT_S> dropped_frames() const { return dropped_frames_; }
  std::string error() const { return error_; }

 private:
  struct Read;
  void Run(DeliverySink sink);
  void ReadDroppedFrames();
  void Close();

  PinStreamOptions options_;
  HANDLE filter_ = nullptr;
  HANDLE pin_ = nullptr;
  HANDLE stopped_ = nullptr;
  std::vector<std::uint8_t> format_;
  ULONG frame_size_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
  std::optional<KSPROPERTY_DROPPEDFRAMES_CURRENT_S> dropped_frames_;
  std::string error_;
};

// The data ranges a filter's pin offers, each as its bytes; empty when the request fails.
std::vector<std::vector<std::uint8_t>> PinRanges(HANDLE filter, ULONG pin_id);

// The capture filters of a category that carry a reference GUID, in input order (the GUIDs sort
// by their instance byte).
std::vector<ksuser::DeviceInterface> CaptureFilters(const GUID& category);

// Helpers for range choosers and reports.
std::string FourCcText(ULONG code);
std::string DescribeFormat(const std::vector<std::uint8_t>& format);

}  // namespace capture
