// The C runtime's wide-string functions with Windows' semantics: WCHAR is two bytes, "%s" in a wide
// format is a wide string ("%S" and "%hs" narrow), and long is 32 bits (wcstol clamps to
// LONG_MIN/LONG_MAX, not to Linux's 64-bit range).
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/win32/win32_types.h"

// Formatting. swprintf and _vsnwprintf_s-style truncation follow the Microsoft C runtime:
// swprintf/vswprintf write at most count characters with a terminator and return -1 when the text
// did not fit; _snwprintf/_vsnwprintf return -1 without a terminator when it did not fit (and the
// count, unterminated, when it filled the buffer exactly).
int vswprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int swprintf_s(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...);
// wsprintfW writes at most 1024 characters with the terminator.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...);

// Numbers (errno is set to ERANGE on clamping, as the runtime does).
LONG wcstol(const WCHAR* string, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* string, WCHAR** end, int base);
int _wtoi(const WCHAR* string);
LONG _wtol(const WCHAR* string);

// Strings.
std::size_t wcslen(const WCHAR* string);
std::size_t wcsnlen(const WCHAR* string, std::size_t max);
int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
const WCHAR* wcschr(const WCHAR* string, WCHAR c);
WCHAR* wcschr(WCHAR* string, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* string, WCHAR c);
WCHAR* wcsrchr(WCHAR* string, WCHAR c);
const WCHAR* wcsstr(const WCHAR* string, const WCHAR* pattern);
// The _s forms: 0 on success; on a short destination the destination becomes "" and ERANGE (34)
// is returned instead of the runtime's invalid-parameter handler.
int wcscpy_s(WCHAR* destination, std::size_t size, const WCHAR* source);
int wcsncpy_s(WCHAR* destination, std::size_t size, const WCHAR* source, std::size_t count);
int wcscat_s(WCHAR* destination, std::size_t size, const WCHAR* source);
#define _TRUNCATE (static_cast<std::size_t>(-1))
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
