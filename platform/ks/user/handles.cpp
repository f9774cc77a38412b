// Handles, events and clocks of the calling process.
#include "platform/ks/user/client.h"
#include "platform/ks/user/ks_user.h"

namespace ksuser {

using ksim::ks::door::Operation;
using ksim::ks::door::Request;

DWORD CloseHandle(HANDLE handle) {
  Request request;
  request.operation = Operation::kClose;
  request.handle = client::HandleValue(handle);
  return NtStatusToWin32(client::Call(std::move(request)).status);
}

// The request names no handle. The process whose handles close is the one client::Call stamps from
// the calling thread.
DWORD CloseProcessHandles() {
  Request request;
  request.operation = Operation::kCloseProcess;
  return NtStatusToWin32(client::Call(std::move(request)).status);
}

HANDLE CreateEventW(bool manual_reset, bool initial_state) {
  Request request;
  request.operation = Operation::kCreateEvent;
  request.manual_reset = manual_reset;
  request.initial_state = initial_state;
  return client::ToHandle(client::Call(std::move(request)).handle);
}

namespace {
// Shared by SetEvent and ResetEvent, which differ only in the operation they send.
DWORD EventCall(Operation operation, HANDLE event) {
  Request request;
  request.operation = operation;
  request.handle = client::HandleValue(event);
  return NtStatusToWin32(client::Call(std::move(request)).status);
}
}  // namespace

DWORD SetEvent(HANDLE event) { return EventCall(Operation::kSetEvent, event); }
DWORD ResetEvent(HANDLE event) { return EventCall(Operation::kResetEvent, event); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Request request;
  request.operation = Operation::kWait;
  request.handle = client::HandleValue(handle);
  // Milliseconds become 100-ns units, so 5 ms is sent as 50,000. kInfinite becomes -1, which means
  // no timeout.
  request.timeout = milliseconds == kInfinite ? -1 : static_cast<std::int64_t>(milliseconds) * 10'000;
  NTSTATUS status = client::Call(std::move(request)).status;
  // Only success and timeout are told apart; any other status counts as a failed wait.
  if (status == STATUS_SUCCESS) return kWaitObject0;
  if (status == STATUS_TIMEOUT) return kWaitTimeout;
  return kWaitFailed;
}

DWORD CreateClock(HANDLE* clock) {
  if (clock == nullptr) return ERROR_INVALID_PARAMETER;
  Request request;
  request.operation = Operation::kCreateClock;
  auto reply = client::Call(std::move(request));
  *clock = client::ToHandle(reply.handle);
  return NtStatusToWin32(reply.status);
}

}  // namespace ksuser
