// A small kernel-streaming minidriver for the tests: one capture filter with a video output pin
// (one buffer per Process call, dispatch-level, run state only), a pin that cannot be created
// (an analog input), a passive-level pin that fills its buffers at once, a node, a test property
// set and a pin property set, and a completion thread that fills queued buffers as a capture
// driver would. What the class driver calls is recorded.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/ks.h"

namespace testdriver {

inline constexpr GUID kFilterReference = KsGuid(0x6F814BE9, 0x9AF6, 0x43CF, 0x9249, 0xC0340100021D);
inline constexpr GUID kSecondReference = KsGuid(0x6F814BE9, 0x9AF6, 0x43CF, 0x9249, 0xC0340200021D);
inline constexpr GUID kTestSet = KsGuid(0xD1E5209F, 0x68FD, 0x4529, 0xBEE0, 0x5E7A1F47921D);
inline constexpr GUID kPinSet = KsGuid(0x0B5F0E61, 0x31B4, 0x4B7D, 0x8C1A, 0x6A0F3DA52E19);
inline constexpr GUID kMedium = KsGuid(0x6F814BE9, 0x9AF6, 0x43CF, 0x9249, 0xC0345A02011D);

constexpr ULONG kCapturePin = 0;
constexpr ULONG kAnalogPin = 1;
constexpr ULONG kPassivePin = 2;
constexpr ULONG kCaptureHeaderSize = sizeof(KS_VIDEO_STREAM_HEADER);
constexpr ULONG kCloneContextSize = 54;
constexpr ULONG kVamp = POOL_TAG("Vamp");

// Test property set ids.
enum TestProperty : ULONG {
  kValue = 1,           // get/set ULONG with a values table (0..255 step 1, default 128)
  kEchoSelector = 2,    // get: reads a selector from the value buffer, returns it times two
  kSetOnly = 3,         // set only
  kShortAnswer = 4,     // get: writes 8 bytes, reports 2 returned
  kLongRequest = 5,     // get: MinProperty 40
  kCallerProcess = 6,   // get: the process the request came from
  kEditDescriptor = 7,  // get: makes the filter's descriptor private with KsEdit, returns its pin count
  kOverrunner = 8,      // get: MinData 0, writes as many bytes as the request asks for
  kBusData = 9,         // get: configuration dword 0 of the device through KsDeviceGetBusData
  kTakesControl = 10,   // get: takes the filter's control mutex (already held by the class driver)
};
// Pin property set ids.
enum PinProperty : ULONG {
  kClockTime = 0,  // get: the master clock's time, or STATUS_UNSUCCESSFUL without one
  kHeldClones = 1, // get: clones the driver holds
};

struct Config {
  NTSTATUS add_status = STATUS_SUCCESS;
  NTSTATUS start_status = STATUS_SUCCESS;
  NTSTATUS filter_create_status = STATUS_SUCCESS;
  NTSTATUS set_state_status = STATUS_SUCCESS;  // returned by SetDeviceState for pause -> run
  bool duplicate_factory = false;              // a second factory with the same reference at start
  bool auto_complete = true;                   // a completion thread fills every queued buffer
  ULONG fill_bytes = 100;                      // DataUsed of a filled buffer
  NTSTATUS process_status_after_queue = STATUS_SUCCESS;
};

// What the class driver did to the driver, in order.
class Log {
 public:
  void Add(std::string entry);
  std::vector<std::string> Entries();
  bool Contains(const std::string& entry);
  void Clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

struct State {
  Config config;
  Log log;
  std::atomic<int> process_calls{0};
  std::atomic<int> bad_clone_contexts{0};
  std::atomic<const void*> last_filled{nullptr};  // the data buffer the driver last wrote
  std::atomic<int> process_at_wrong_level{0};
  std::atomic<ULONG> last_process_id{0};
  std::atomic<ULONG> config_dword{0};
  std::atomic<PKSPIN> capture_pin{nullptr};
  std::atomic<PKSPIN> passive_pin{nullptr};
  std::atomic<PKSDEVICE> device{nullptr};
};
State& state();
void Reset();

NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);

// Manual completion (auto_complete off): fills the oldest clone the pin holds with `bytes` bytes
// and deletes it. False when the pin holds none.
bool CompleteOldest(PKSPIN pin, ULONG bytes);
ULONG HeldClones(PKSPIN pin);

// The video formats the capture pin offers.
KS_DATAFORMAT_VIDEOINFOHEADER VideoFormat(LONG width, LONG height);
KS_DATARANGE_VIDEO VideoRange(LONG width, LONG height);

}  // namespace testdriver
