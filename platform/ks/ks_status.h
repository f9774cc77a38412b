// Status codes that kernel streaming answers with and that the kernel layer does not define.
#pragma once

#include "platform/kernel/nt_status.h"

constexpr NTSTATUS STATUS_SOME_NOT_MAPPED = 0x00000107;
constexpr NTSTATUS STATUS_DEVICE_BUSY = static_cast<NTSTATUS>(0x80000011);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009D);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184);
constexpr NTSTATUS STATUS_PROPSET_NOT_FOUND = static_cast<NTSTATUS>(0xC0000230);
constexpr NTSTATUS STATUS_NO_MATCH = static_cast<NTSTATUS>(0xC0000272);

#ifndef NT_WARNING
#define NT_WARNING(status) ((static_cast<ULONG>(status) >> 30) == 2)
#endif
#ifndef NT_ERROR
#define NT_ERROR(status) ((static_cast<ULONG>(status) >> 30) == 3)
#endif
