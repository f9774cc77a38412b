// DeviceIoControl through the door. Property and other synchronous requests return at once; stream
// reads and writes run on and complete through the OVERLAPPED: the headers are copied back into
// the application's buffer (a read's data buffers are filled in place), the event is signalled.
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/user/client.h"
#include "platform/ks/user/ks_user.h"

namespace ksuser {

using ksim::ks::door::Operation;
using ksim::ks::door::Reply;
using ksim::ks::door::Request;

namespace {

// Records where a header sits in the application's buffer and the Data pointer the application
// wrote into it. The copy-back can then put that pointer back over whatever the reply's header
// holds.
struct FrameBuffer {
  DWORD header_offset;
  PVOID data;
};

// One stream request in flight. It is shared by the g_pending table, the completion callback and
// any GetOverlappedResult waiter, so it outlives its table entry while any of them still holds it.
struct PendingIo {
  OVERLAPPED* overlapped = nullptr;
  std::uint8_t* headers = nullptr;
  DWORD length = 0;
  std::vector<FrameBuffer> frames;
  HANDLE event = nullptr;
  DWORD process = 0;
  client::CompletionSignal done;
};

std::mutex g_pending_mutex;
// Keyed by the OVERLAPPED's address, so each address has at most one entry. A new StreamIo on the
// same OVERLAPPED replaces the older entry.
std::map<OVERLAPPED*, std::shared_ptr<PendingIo>> g_pending;

std::shared_ptr<PendingIo> FindPending(OVERLAPPED* overlapped) {
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  auto it = g_pending.find(overlapped);
  return it == g_pending.end() ? nullptr : it->second;
}

// Erases the entry only while it is still this request. A late completion of an older request
// cannot remove the entry of a newer one that reuses the same OVERLAPPED.
void ForgetPending(OVERLAPPED* overlapped, const PendingIo* op) {
  std::lock_guard<std::mutex> lock(g_pending_mutex);
  auto it = g_pending.find(overlapped);
  if (it != g_pending.end() && it->second.get() == op) g_pending.erase(it);
}

// The byte count is stored before the status, and the status is stored with release. A reader that
// sees a non-pending status through an acquire load therefore also sees the count stored with it.
void Publish(OVERLAPPED* overlapped, NTSTATUS status, ULONG_PTR information) {
  std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).store(information, std::memory_order_relaxed);
  std::atomic_ref<ULONG_PTR>(overlapped->Internal)
      .store(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(status)), std::memory_order_release);
}

// Uses the process recorded when the request started, not the completing thread's, because the
// completing thread may belong to another process. A null event is skipped.
void SignalEvent(HANDLE event, DWORD process) {
  if (event == nullptr) return;
  Request request;
  request.operation = Operation::kSetEvent;
  request.handle = client::HandleValue(event);
  request.process_id = process;
  client::Submit(std::move(request));
}

// Runs in whatever thread completes the last frame.
void CompleteStream(const std::shared_ptr<PendingIo>& op, Reply&& reply) {
  // At most the caller's buffer is overwritten. For example, a 96-byte reply into 64 bytes of
  // headers copies 64 bytes.
  std::size_t copied = std::min<std::size_t>(reply.output.size(), op->length);
  if (copied != 0) std::memcpy(op->headers, reply.output.data(), copied);
  for (const FrameBuffer& frame : op->frames) {
    std::size_t data_field = frame.header_offset + offsetof(KSSTREAM_HEADER, Data);
    // The pointer is put back only when the whole Data field lies inside the copied bytes, so
    // nothing is written past `copied`.
    if (data_field + sizeof(PVOID) <= copied) std::memcpy(op->headers + data_field, &frame.data, sizeof(PVOID));
  }
  // The status is published before the event and `done` are set, so any waiter that wakes reads a
  // final status. The entry is dropped last.
  Publish(op->overlapped, reply.status, reply.information);
  SignalEvent(op->event, op->process);
  op->done.Set();
  ForgetPending(op->overlapped, op.get());
}

// The request is registered before Call, so a completion that runs while Call is still working
// finds the entry and removes it. Returns ERROR_IO_PENDING while the request runs on.
DWORD StreamIo(HANDLE handle, DWORD io_control, std::uint8_t* headers, DWORD length, OVERLAPPED* overlapped) {
  auto op = std::make_shared<PendingIo>();
  op->overlapped = overlapped;
  op->headers = headers;
  op->length = length;
  op->event = overlapped->hEvent;
  op->process = CurrentProcessId();

  Request request;
  request.operation = Operation::kDeviceControl;
  request.handle = client::HandleValue(handle);
  request.io_control = io_control;
  // Walk the headers without reading past the caller's buffer; the class driver checks them.
  for (DWORD offset = 0; length - offset >= sizeof(KSSTREAM_HEADER);) {
    KSSTREAM_HEADER header;
    std::memcpy(&header, headers + offset, sizeof header);
    // A header that is too small, or that runs past the buffer, ends the walk. Headers after it
    // become no frames, though the whole buffer is still sent as output.
    if (header.Size < sizeof(KSSTREAM_HEADER) || header.Size > length - offset) break;
    // Refused before anything is registered or published, so the OVERLAPPED and its event stay
    // untouched.
    if (header.FrameExtent != 0 && header.Data == nullptr) return ERROR_INVALID_PARAMETER;
    auto* data = static_cast<std::uint8_t*>(header.Data);
    // Each frame gets exactly one entry. Remotely it is an empty placeholder. Locally a read's
    // buffer is locked so the driver fills it in place, and a write's FrameExtent bytes are
    // copied.
    if (client::IsRemote()) {
      request.payloads.emplace_back();  // the buffer crosses in shared memory
    } else if (io_control == IOCTL_KS_READ_STREAM) {
      request.locked.emplace_back(data, header.FrameExtent);  // locked, not copied: the driver fills it
    } else {
      request.payloads.emplace_back(data, data + header.FrameExtent);
    }
    op->frames.push_back(FrameBuffer{offset, header.Data});
    offset += header.Size;
  }
  request.output.assign(headers, headers + length);

  // The event is reset before the pending status is published, so a signal left over from an
  // earlier request does not look like this one's.
  if (overlapped->hEvent != nullptr) ResetEvent(overlapped->hEvent);
  Publish(overlapped, STATUS_PENDING, 0);
  {
    std::lock_guard<std::mutex> lock(g_pending_mutex);
    g_pending[overlapped] = op;
  }
  // The callback holds `op` by value, which keeps the request alive until its completion has run.
  Reply reply = client::Call(std::move(request), [op](Reply&& done) { CompleteStream(op, std::move(done)); });
  if (reply.status == STATUS_PENDING) return ERROR_IO_PENDING;
  // Finished at once: the entry is dropped and the status is published with zero bytes. The event
  // is not signalled on this path.
  ForgetPending(overlapped, op.get());
  Publish(overlapped, reply.status, 0);
  return NtStatusToWin32(reply.status);
}

}  // namespace

DWORD DeviceIoControl(HANDLE handle, DWORD io_control, PVOID in_buffer, DWORD in_length, PVOID out_buffer,
                      DWORD out_length, DWORD* bytes_returned, OVERLAPPED* overlapped) {
  // Cleared first, so every early return reports zero bytes.
  if (bytes_returned != nullptr) *bytes_returned = 0;
  // A null buffer is refused only when its length is nonzero; null with length zero passes.
  if ((in_buffer == nullptr && in_length != 0) || (out_buffer == nullptr && out_length != 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  auto* out = static_cast<std::uint8_t*>(out_buffer);
  if (io_control == IOCTL_KS_READ_STREAM || io_control == IOCTL_KS_WRITE_STREAM) {
    // Stream requests take their headers from the out buffer and ignore the in buffer.
    if (overlapped != nullptr) return StreamIo(handle, io_control, out, out_length, overlapped);
    OVERLAPPED local{};
    DWORD error = StreamIo(handle, io_control, out, out_length, &local);
    // The local OVERLAPPED lives on this stack frame, so the call must wait for completion before
    // it returns. The wait also fills `bytes_returned`.
    if (error == ERROR_IO_PENDING) error = GetOverlappedResult(handle, &local, bytes_returned, true);
    return error;
  }

  Request request;
  request.operation = Operation::kDeviceControl;
  request.handle = client::HandleValue(handle);
  request.io_control = io_control;
  const auto* in = static_cast<const std::uint8_t*>(in_buffer);
  request.input.assign(in, in + in_length);
  // The out buffer is sent as well, so the driver sees what the caller put in it. The reply is
  // copied back, capped at `out_length`.
  request.output.assign(out, out + out_length);
  Reply reply = client::Call(std::move(request));
  if (!reply.output.empty()) std::memcpy(out, reply.output.data(), std::min<std::size_t>(reply.output.size(), out_length));
  if (bytes_returned != nullptr) *bytes_returned = static_cast<DWORD>(reply.information);
  if (overlapped != nullptr) {
    // This request is already finished, so the OVERLAPPED is completed and its event set at once.
    // The event is not reset first, unlike the stream path.
    Publish(overlapped, reply.status, reply.information);
    SignalEvent(overlapped->hEvent, CurrentProcessId());
  }
  return NtStatusToWin32(reply.status);
}

DWORD GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* bytes_transferred, bool wait) {
  if (overlapped == nullptr) return ERROR_INVALID_PARAMETER;
  for (;;) {
    auto status = static_cast<NTSTATUS>(
        std::atomic_ref<ULONG_PTR>(overlapped->Internal).load(std::memory_order_acquire));
    if (status != STATUS_PENDING) {
      if (bytes_transferred != nullptr) {
        *bytes_transferred = static_cast<DWORD>(
            std::atomic_ref<ULONG_PTR>(overlapped->InternalHigh).load(std::memory_order_relaxed));
      }
      return NtStatusToWin32(status);
    }
    if (!wait) return ERROR_IO_INCOMPLETE;
    std::shared_ptr<PendingIo> op = FindPending(overlapped);
    // No entry means the completion has already run, so the loop reads the status again.
    if (op == nullptr) continue;  // it completed meanwhile
    // `done` is set only after Publish, so the next pass of the loop finds a final status.
    op->done.Wait();
  }
}

DWORD CancelIo(HANDLE handle) {
  Request request;
  request.operation = Operation::kCancelIo;
  request.handle = client::HandleValue(handle);
  return NtStatusToWin32(client::Call(std::move(request)).status);
}

}  // namespace ksuser
