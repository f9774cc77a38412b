// A capture pin driven through the user-mode door as an application drives it, whose every wait
// has a bound: a read that never completes, or a stop that never ends, fails the test instead of
// hanging it. Each completion is recorded with its status, so a test can tell a delivered buffer
// from a read the driver ended.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/user/ks_user.h"
#include "sim/clock.h"
#include "tools/capture/pin_stream.h"

namespace integration {

// Machine time a read may take while its pin runs on an awake card, and that a stopping pin may
// take to hand back every read.
constexpr DWORD kReadBoundMs = 3000;
constexpr DWORD kStopBoundMs = 10000;
constexpr DWORD kWaitSliceMs = 20;

struct Completion {
  DWORD status = ERROR_SUCCESS;
  ULONG data_used = 0;
  ULONG options = 0;
  LONGLONG picture_number = -1;  // video pins only
  LONGLONG drop_count = -1;
  sim::SimTime at = 0;
};

class BoundedStream {
 public:
  BoundedStream(std::string name, sim::Clock& clock) : name_(std::move(name)), clock_(clock) {}
  ~BoundedStream() { Stop(); }
  BoundedStream(const BoundedStream&) = delete;
  BoundedStream& operator=(const BoundedStream&) = delete;

  const std::string& name() const { return name_; }
  bool video() const { return options_.video; }

  // Opens the filter and creates the pin (the capture library's negotiation); "" on success.
  std::string Open(const capture::PinStreamOptions& options) {
    options_ = options;
    return pin_.Open(options);
  }

  // Runs the pin with a few reads in flight, served on a thread of its own.
  void Start() {
    stopped_ = ksuser::CreateEventW(true, false);
    thread_ = ksuser::CreateThread([this] { Run(); });
  }

  // Stops the pin and collects every read; a stop that does not end within its bound ends the run.
  void Stop() {
    if (!thread_.joinable()) return;
    stop_requested_ = true;
    if (ksuser::WaitForSingleObject(stopped_, kStopBoundMs) != ksuser::kWaitObject0) {
      std::fprintf(stderr, "FAILED: stream %s did not stop within %lu ms of machine time\n", name_.c_str(),
                   static_cast<unsigned long>(kStopBoundMs));
      std::_Exit(1);
    }
    thread_.join();
    ksuser::CloseHandle(stopped_);
    stopped_ = nullptr;
  }

  std::vector<Completion> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(completions_, {});
  }
  // Reads that did not complete within their bound while the pin ran, and after it stopped.
  // True once a read came back with an error: the driver ended the stream.
  bool ended() const { return ended_.load(); }
  int late_reads() const { return late_reads_.load(); }
  int lost_reads() const { return lost_reads_.load(); }
  std::string error() const { return error_; }

 private:
  struct Read {
    KS_VIDEO_STREAM_HEADER header{};
    // Left unfilled: the driver writes what it delivers, and filling a frame-sized buffer for every
    // read of every pin of every cycle costs more than the streaming itself.
    std::unique_ptr<std::uint8_t[]> buffer;
    ULONG extent;
    ksuser::OVERLAPPED overlapped{};
    HANDLE event = ksuser::CreateEventW(true, false);
    bool in_flight = false;
    DWORD status = ERROR_SUCCESS;  // of the last completion

    Read(ULONG size, bool video) : buffer(new std::uint8_t[size]), extent(size) {
      overlapped.hEvent = event;
      header.StreamHeader.Size = video ? sizeof(KS_VIDEO_STREAM_HEADER) : sizeof(KSSTREAM_HEADER);
    }
    ~Read() { ksuser::CloseHandle(event); }
    DWORD Submit(HANDLE pin) {
      header.StreamHeader.FrameExtent = extent;
      header.StreamHeader.DataUsed = 0;
      header.StreamHeader.Data = buffer.get();
      header.StreamHeader.OptionsFlags = 0;
      header.FrameInfo.PictureNumber = -1;
      header.FrameInfo.DropCount = -1;
      DWORD result = ksuser::DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header,
                                             header.StreamHeader.Size, nullptr, &overlapped);
      in_flight = result == ERROR_IO_PENDING || result == ERROR_SUCCESS;
      return result;
    }
  };

  static HRESULT SetState(HANDLE pin, KSSTATE state) {
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG returned = 0;
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                      &returned);
  }

  // Waits for one read, in slices so that a stop request is seen at once; true when it completed
  // (and was recorded) within the bound.
  bool Collect(Read& read, DWORD bound, bool until_stop_request) {
    for (DWORD waited = 0;; waited += kWaitSliceMs) {
      if (ksuser::WaitForSingleObject(read.event, kWaitSliceMs) == ksuser::kWaitObject0) break;
      if (waited + kWaitSliceMs >= bound || (until_stop_request && stop_requested_.load())) return false;
    }
    DWORD bytes = 0;
    Completion done;
    done.status = ksuser::GetOverlappedResult(pin_.pin(), &read.overlapped, &bytes, false);
    read.in_flight = false;
    read.status = done.status;
    done.data_used = read.header.StreamHeader.DataUsed;
    done.options = read.header.StreamHeader.OptionsFlags;
    if (options_.video) {
      done.picture_number = read.header.FrameInfo.PictureNumber;
      done.drop_count = read.header.FrameInfo.DropCount;
    }
    done.at = clock_.Now();
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.push_back(done);
    return true;
  }

  void Run() {
    HANDLE pin = pin_.pin();
    if (SetState(pin, KSSTATE_RUN) != S_OK) error_ = "the pin could not be run";
    ULONG extent = options_.read_size != 0 ? options_.read_size : pin_.frame_size() != 0 ? pin_.frame_size() : 65536;
    std::vector<std::unique_ptr<Read>> reads;
    for (ULONG i = 0; i < options_.reads_in_flight && error_.empty(); ++i) {
      reads.push_back(std::make_unique<Read>(extent, options_.video));
      reads.back()->Submit(pin);
    }
    // Reads complete in the order they were queued; serve them round the ring. A read may wait
    // as long as the card sleeps, so only the stop request, or a read the driver ended, ends
    // the loop.
    std::size_t next = 0;
    while (!reads.empty() && !stop_requested_.load() && !ended_.load()) {
      Read& read = *reads[next];
      if (read.in_flight && !Collect(read, kReadBoundMs, true)) {
        if (!stop_requested_.load()) late_reads_.fetch_add(1);
        continue;
      }
      if (read.status != ERROR_SUCCESS) {
        ended_ = true;  // the stream ended: collect what is still in flight, submit nothing more
      } else if (!stop_requested_.load()) {
        read.Submit(pin);
        if (!read.in_flight) ended_ = true;
      }
      next = (next + 1) % reads.size();
    }
    if (!ended_.load()) SetState(pin, KSSTATE_STOP);
    // The rest in the ring's order too, so the record keeps the order the driver filled them in.
    for (std::size_t i = 0; i < reads.size(); ++i) {
      auto& read = reads[(next + i) % reads.size()];
      if (read->in_flight && !Collect(*read, kStopBoundMs, false)) {
        lost_reads_.fetch_add(1);
        (void)read.release();  // the driver may still write into it: never free it under the driver
      }
    }
    reads.clear();
    ksuser::SetEvent(stopped_);
  }

  std::string name_;
  sim::Clock& clock_;
  capture::PinStreamOptions options_;
  capture::PinStream pin_;
  HANDLE stopped_ = nullptr;
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<Completion> completions_;
  std::atomic<bool> ended_{false};
  std::atomic<int> late_reads_{0};
  std::atomic<int> lost_reads_{0};
  std::string error_;
};

}  // namespace integration
