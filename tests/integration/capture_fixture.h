// A booted machine with the driver and the default card, and capture pins driven through the
// user-mode door exactly as an application drives them. Deliveries are recorded per stream; the
// test ends by checking that nothing is left outstanding.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "tools/capture/pin_stream.h"

namespace integration {

// What one completed read brought, with a copy of its data.
struct Received {
  KSSTREAM_HEADER header{};
  KS_FRAME_INFO frame_info{};
  std::vector<std::uint8_t> data;
  sim::SimTime completed_at = 0;
};

class Recorder {
 public:
  explicit Recorder(sim::Clock& clock) : clock_(clock) {}
  void operator()(const capture::Delivery& delivery) {
    Received received;
    received.header = *delivery.header;
    if (delivery.frame_info != nullptr) received.frame_info = *delivery.frame_info;
    received.data.assign(delivery.data, delivery.data + delivery.header->DataUsed);
    received.completed_at = clock_.Now();
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(std::move(received));
  }
  std::vector<Received> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(received_, {});
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }

 private:
  sim::Clock& clock_;
  std::mutex mutex_;
  std::vector<Received> received_;
};

inline bool IsYv12(const KSDATARANGE& range) {
  return range.SubFormat == MEDIASUBTYPE_YV12 && range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    host_ = std::make_unique<host::MachineHost>(Options());
    ASSERT_EQ(host_->status(), STATUS_SUCCESS);
  }
  void TearDown() override {
    ksuser::CloseProcessHandles();
    host_.reset();
    ksim::pool::ClearFaults();
    EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
  }
  virtual host::MachineHostOptions Options() { return {}; }

  sim::Machine& machine() { return host_->machine(); }
  sim::tw5864::Card& card(std::size_t i = 0) { return host_->cards().card(i); }

  // The video capture filters in input order (reference GUIDs sort by their instance byte).
  static std::vector<ksuser::DeviceInterface> VideoFilters() { return capture::CaptureFilters(KSCATEGORY_VIDEO); }

  // Lets machine time pass.
  void RunFor(sim::SimTime ticks) {
    LARGE_INTEGER interval;
    interval.QuadPart = -ticks;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }
  static constexpr sim::SimTime kSecond = sim::kTicksPerSecond;

  std::unique_ptr<host::MachineHost> host_;
};

}  // namespace integration
