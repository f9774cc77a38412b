// KsSynchronousDeviceControl (the proxy's) and KsCreatePin (the user library's).
#include <cstring>

#include "platform/ks/user/client.h"
#include "platform/ks/user/ks_user.h"

namespace {
// Larger formats are taken for a corrupt FormatSize rather than read.
constexpr ULONG kLargestFormat = 1 << 20;
}  // namespace

HRESULT KsSynchronousDeviceControl(HANDLE Handle, ULONG IoControl, PVOID InBuffer, ULONG InLength, PVOID OutBuffer,
                                   ULONG OutLength, PULONG BytesReturned) {
  DWORD bytes = 0;
  // Always synchronous, since no OVERLAPPED is passed. The byte count is passed on even when the
  // request fails.
  DWORD error = ksuser::DeviceIoControl(Handle, IoControl, InBuffer, InLength, OutBuffer, OutLength, &bytes, nullptr);
  if (BytesReturned != nullptr) *BytesReturned = bytes;
  return error == ERROR_SUCCESS ? S_OK : HResultFromWin32(error);
}

DWORD KsCreatePin(HANDLE FilterHandle, PKSPIN_CONNECT Connect, ACCESS_MASK, PHANDLE ConnectionHandle) {
  if (Connect == nullptr || ConnectionHandle == nullptr) return ERROR_INVALID_PARAMETER;
  *ConnectionHandle = nullptr;
  ULONG format_size;
  // FormatSize is the first ULONG of the format that follows the connect structure. memcpy reads
  // it without assuming that address is aligned.
  std::memcpy(&format_size, Connect + 1, sizeof format_size);
  // Checked before anything is copied: a format smaller than the format header, or larger than
  // kLargestFormat, is refused.
  if (format_size < sizeof(KSDATAFORMAT) || format_size > kLargestFormat) return ERROR_INVALID_PARAMETER;
  ksim::ks::door::Request request;
  request.operation = ksim::ks::door::Operation::kCreatePin;
  request.handle = ksuser::client::HandleValue(FilterHandle);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(Connect);
  // The connect structure and its format are sent as one input. For example, a format the size of
  // KSDATAFORMAT gives sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT) bytes.
  request.input.assign(bytes, bytes + sizeof(KSPIN_CONNECT) + format_size);
  auto reply = ksuser::client::Call(std::move(request));
  if (NT_SUCCESS(reply.status)) *ConnectionHandle = ksuser::client::ToHandle(reply.handle);
  return ksuser::NtStatusToWin32(reply.status);
}
