// The request format of the door between applications and the class driver. Every buffer crosses
// as a copy of its declared length, so the same requests can later be carried between processes,
// except the data buffers of a stream read: those are locked in place, as the I/O manager locks an
// application's buffer for direct I/O, and the driver fills them where they are.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/ks/ks_structs.h"

namespace ksim::ks::door {

using Bytes = std::vector<std::uint8_t>;

enum class Operation : std::uint32_t {
  kEnumerateInterfaces,  // category -> interfaces
  kOpen,                 // path -> filter handle
  kClose,                // handle
  kCreatePin,            // filter handle, input = KSPIN_CONNECT followed by the KSDATAFORMAT -> pin handle
  kDeviceControl,        // handle, io_control, input, output (and payloads for stream requests)
  kCancelIo,             // handle: cancels the stream requests sent through it
  kCreateEvent,          // manual_reset, initial_state -> event handle
  kSetEvent,
  kResetEvent,
  kWait,                 // handle, timeout
  kCreateClock,          // -> handle of a clock that follows the machine clock
  kCloseProcess,         // closes every handle of the process, as its exit does
};

struct Request {
  Operation operation = Operation::kDeviceControl;
  std::uint32_t process_id = 0;
  std::uint64_t handle = 0;
  ULONG io_control = 0;
  GUID category{};
  std::u16string path;
  Bytes input;
  Bytes output;                 // copied in; its size is the declared output length
  std::vector<Bytes> payloads;  // stream writes: one data buffer per header, FrameExtent bytes each
  // Stream reads: the application's data buffers, one per header, FrameExtent bytes each. The
  // application keeps them alive and untouched until the request completes.
  std::vector<std::span<std::uint8_t>> locked;
  bool manual_reset = false;
  bool initial_state = false;
  std::int64_t timeout = -1;    // waits: machine time in 100 ns units, -1 = forever
};

struct InterfaceRecord {
  std::u16string path;
  GUID category{};
  std::u16string reference;  // the reference string ("{...}" of the reference GUID), empty for none
  std::vector<BOOL> pin_directions;  // pin-less registrations: FALSE = input, TRUE = output
  std::vector<KSPIN_MEDIUM> mediums;
};

struct Reply {
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;
  Bytes output;                 // at most `information` bytes, never more than the declared length
  std::uint64_t handle = 0;
  std::vector<InterfaceRecord> interfaces;
};

// Called once, from any thread, when a request that was answered STATUS_PENDING completes.
using Completion = std::function<void(Reply&& reply)>;

// The in-process transport: hands the request to the class driver.
Reply Submit(Request&& request, Completion completion = nullptr);

}  // namespace ksim::ks::door
