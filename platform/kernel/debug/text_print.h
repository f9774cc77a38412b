// String formatting for the driver with the Windows kernel's conventions (format.h lists them).
//
// The narrow `sprintf` stays the C library's: its signature is the same as Windows', so it cannot
// be replaced, and it knows none of %ws, %wZ or %I64. Code that needs those uses _snprintf or
// RtlStringCbPrintfA. The wide `swprintf` here takes WCHAR (char16_t) and is a separate overload of
// the C library's wchar_t one, so both can be used side by side.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

// The strsafe limit on a destination, in characters.
constexpr std::size_t NTSTRSAFE_MAX_CCH = 2147483647;

// Legacy unbounded wide formatting: writes the text and a terminator, returns its length in WCHARs
// (-1 for a null buffer).
int swprintf(WCHAR* buffer, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args);

// Windows CRT bounded forms: the text and a terminator when it fits (returns its length); exactly
// `count` units without a terminator when the text is `count` long (returns count); else `count`
// units, no terminator, and -1. A null buffer with count 0 returns the length the text needs.
int _snprintf(char* buffer, std::size_t count, const char* format, ...);
int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);

// ntstrsafe forms: the destination always ends terminated. STATUS_BUFFER_OVERFLOW when the text was
// cut to fit; STATUS_INVALID_PARAMETER for a null or empty destination (nothing written), or a
// destination above NTSTRSAFE_MAX_CCH or a null format (the destination becomes empty).
// Cb sizes are in bytes, Cch sizes in characters.
NTSTATUS RtlStringCbPrintfA(char* destination, std::size_t bytes, const char* format, ...);
NTSTATUS RtlStringCbVPrintfA(char* destination, std::size_t bytes, const char* format, va_list args);
NTSTATUS RtlStringCchPrintfA(char* destination, std::size_t characters, const char* format, ...);
NTSTATUS RtlStringCbPrintfW(WCHAR* destination, std::size_t bytes, const WCHAR* format, ...);
NTSTATUS RtlStringCbVPrintfW(WCHAR* destination, std::size_t bytes, const WCHAR* format, va_list args);
NTSTATUS RtlStringCchPrintfW(WCHAR* destination, std::size_t characters, const WCHAR* format, ...);
