// The door through which applications reach kernel-streaming filters, under the user-mode names a
// capture application uses: device interfaces, handles, KsCreatePin, KsSynchronousDeviceControl,
// DeviceIoControl with overlapped completion, events and waits. Every call runs the calling thread
// as part of the machine (its waits are machine waits on the virtual clock), and every request
// carries the calling thread's process.
#pragma once

#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ioctl.h"
#include "platform/ks/ks_media.h"
#include "platform/ks/ks_structs.h"
#include "platform/ks/user/win32_errors.h"

namespace ksuser {

// The machine this process's calls reach: by default the one running in this process. A socket
// path sends them to a machine service instead (the path a service printed when it started); call
// it before any other call. Without it, a process that runs no machine of its own uses the service
// named by the environment variable CAPDRV_MACHINE, when set. ERROR_BUSY once calls were made.
DWORD UseMachine(const std::string& socket_path);
// The rate of the machine service's clock these calls reach (machine seconds per real second, as
// the service told it when reached); none when they reach the machine in this process.
std::optional<double> MachineServiceRate();

// Processes: a thread belongs to kDefaultProcessId unless it says otherwise.
constexpr DWORD kDefaultProcessId = 1000;
DWORD CurrentProcessId();
void SetCurrentProcessId(DWORD process_id);
class ProcessScope {
 public:
  explicit ProcessScope(DWORD process_id);
  ~ProcessScope();
  ProcessScope(const ProcessScope&) = delete;
  ProcessScope& operator=(const ProcessScope&) = delete;

 private:
  DWORD previous_;
};

// An application thread of the calling thread's process. When the caller takes part in the machine
// clock, the new thread counts as runnable from this call on (so machine time cannot pass before it
// runs) and leaves the clock when it ends.
std::thread CreateThread(std::function<void()> body);

// Device interfaces.
struct DeviceInterface {
  std::u16string path;
  GUID category{};
  std::u16string reference;  // the reference string, "{...}" of the filter's reference GUID
  bool has_reference_guid = false;
  GUID reference_guid{};
  std::vector<BOOL> pin_directions;  // pin-less registrations
  std::vector<KSPIN_MEDIUM> mediums;
};
std::vector<DeviceInterface> EnumerateDeviceInterfaces(const GUID& category);
std::optional<DeviceInterface> FindDeviceInterface(const GUID& category, const GUID& reference_guid);

// Handles. Each returns a Win32 error code (ERROR_SUCCESS on success).
DWORD OpenDevice(const std::u16string& path, HANDLE* handle);
DWORD CloseHandle(HANDLE handle);
// Closes every handle of the calling thread's process, as the process's end does.
DWORD CloseProcessHandles();

// Overlapped I/O.
struct OVERLAPPED {
  ULONG_PTR Internal;      // the status while and after the request runs
  ULONG_PTR InternalHigh;  // the bytes transferred
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  HANDLE hEvent;  // signalled when the request completes; reset when it starts
};
// ERROR_SUCCESS, ERROR_IO_PENDING (overlapped requests that run on), or the request's error.
DWORD DeviceIoControl(HANDLE handle, DWORD io_control, PVOID in_buffer, DWORD in_length, PVOID out_buffer,
                      DWORD out_length, DWORD* bytes_returned, OVERLAPPED* overlapped);
// ERROR_IO_INCOMPLETE when not waiting and the request still runs.
DWORD GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* bytes_transferred, bool wait);
DWORD CancelIo(HANDLE handle);

// Events and waits (milliseconds of machine time).
constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr DWORD kWaitObject0 = 0;
constexpr DWORD kWaitTimeout = 258;
constexpr DWORD kWaitFailed = 0xFFFFFFFF;
HANDLE CreateEventW(bool manual_reset, bool initial_state);
DWORD SetEvent(HANDLE event);
DWORD ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Memory for stream buffers, as VirtualAlloc gives it: page-aligned and zeroed. Only a new
// committed read-write block (address null) is offered. When the machine runs in a service the
// block is memory the service shares, so a read into a whole block crosses without a copy.
constexpr DWORD kMemCommit = 0x1000;
constexpr DWORD kMemReserve = 0x2000;
constexpr DWORD kMemRelease = 0x8000;
constexpr DWORD kPageReadWrite = 0x04;
PVOID VirtualAlloc(PVOID address, SIZE_T size, DWORD allocation_type, DWORD protect);
// Releases a whole block (size 0, kMemRelease); false for anything else.
bool VirtualFree(PVOID address, SIZE_T size, DWORD free_type);

// A clock object that follows the machine clock, to hand to a pin as its master clock.
DWORD CreateClock(HANDLE* clock);

}  // namespace ksuser

// The kernel-streaming proxy's and user library's exports.
HRESULT KsSynchronousDeviceControl(HANDLE Handle, ULONG IoControl, PVOID InBuffer, ULONG InLength, PVOID OutBuffer,
                                   ULONG OutLength, PULONG BytesReturned);
// The connect structure is followed in memory by the data format (FormatSize bytes).
DWORD KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK DesiredAccess, PHANDLE ConnectionHandle);
