// Win32 error codes and HRESULTs as applications see the kernel's statuses.
#pragma once

#include "platform/kernel/nt_types.h"

using HRESULT = LONG;

#ifndef ERROR_SUCCESS
// Each code is defined only when no earlier header has defined it, so a real Windows header
// included first keeps its own definitions.
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_INVALID_FUNCTION
#define ERROR_INVALID_FUNCTION 1L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_PATH_NOT_FOUND
#define ERROR_PATH_NOT_FOUND 3L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_NOT_ENOUGH_MEMORY
#define ERROR_NOT_ENOUGH_MEMORY 8L
#endif
#ifndef ERROR_NOT_READY
#define ERROR_NOT_READY 21L
#endif
#ifndef ERROR_BAD_COMMAND
#define ERROR_BAD_COMMAND 22L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef ERROR_NOT_SUPPORTED
#define ERROR_NOT_SUPPORTED 50L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_BUSY
#define ERROR_BUSY 170L
#endif
#ifndef ERROR_ALREADY_EXISTS
#define ERROR_ALREADY_EXISTS 183L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif
#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996L
#endif
#ifndef ERROR_IO_PENDING
#define ERROR_IO_PENDING 997L
#endif
#ifndef ERROR_IO_DEVICE
#define ERROR_IO_DEVICE 1117L
#endif
#ifndef ERROR_DEVICE_NOT_CONNECTED
#define ERROR_DEVICE_NOT_CONNECTED 1167L
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif
#ifndef ERROR_NO_MATCH
#define ERROR_NO_MATCH 1169L
#endif
#ifndef ERROR_SET_NOT_FOUND
#define ERROR_SET_NOT_FOUND 1170L
#endif
#ifndef ERROR_INTERNAL_ERROR
#define ERROR_INTERNAL_ERROR 1359L
#endif
#ifndef ERROR_NO_SYSTEM_RESOURCES
#define ERROR_NO_SYSTEM_RESOURCES 1450L
#endif
#ifndef ERROR_DEVICE_REMOVED
#define ERROR_DEVICE_REMOVED 1617L
#endif
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

#ifndef S_OK
// S_OK is cast to HRESULT so that comparisons and overloads see a LONG and not a plain int.
#define S_OK static_cast<HRESULT>(0)
#endif
#ifndef SUCCEEDED
// Success is a test of the sign bit alone: zero and positive values such as S_FALSE succeed, and
// any value with the top bit set fails. FAILED is defined together with SUCCEEDED, only when
// SUCCEEDED was not already defined.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#endif

constexpr HRESULT HResultFromWin32(DWORD error) {
  // Zero, and any value that is already negative as a LONG (an HRESULT), is returned unchanged;
  // otherwise the low 16 bits are kept under facility 7 with the failure bit, so
  // ERROR_ACCESS_DENIED (5) becomes 0x80070005.
  return static_cast<LONG>(error) <= 0 ? static_cast<HRESULT>(error)
                                       : static_cast<HRESULT>((error & 0x0000FFFF) | (7u << 16) | 0x80000000u);
}
#ifndef HRESULT_FROM_WIN32
// The macro forwards to the constexpr function, so its argument is evaluated once and the result
// can still be used in constant expressions.
#define HRESULT_FROM_WIN32(x) HResultFromWin32(x)
#endif

namespace ksuser {

// The Win32 error a status becomes (RtlNtStatusToDosError).
DWORD NtStatusToWin32(NTSTATUS status);
// S_OK for success, HRESULT_FROM_WIN32 of the error otherwise, as KsSynchronousDeviceControl answers.
HRESULT HResultFromNtStatus(NTSTATUS status);

}  // namespace ksuser
