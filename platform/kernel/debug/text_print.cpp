/*
 * Provides the C runtime and safe-string print functions drivers call, all on top of the ksim
 * formatter. They differ only in how they bound the output, where they write the terminator and
 * what they return. The FormatV overloads let each template pick the narrow or wide formatter from
 * its Char type.
 */
#include "platform/kernel/debug/text_print.h"

#include <climits>

#include "platform/kernel/debug/format.h"

namespace {

std::size_t FormatV(char* buffer, std::size_t capacity, const char* format, va_list args) {
  return ksim::FormatNarrowV(buffer, capacity, format, args);
}

std::size_t FormatV(WCHAR* buffer, std::size_t capacity, const WCHAR* format, va_list args) {
  return ksim::FormatWideV(buffer, capacity, format, args);
}

// Lengths above INT_MAX are reported as INT_MAX.
int ToInt(std::size_t length) { return length > INT_MAX ? INT_MAX : static_cast<int>(length); }

template <typename Char>
int BoundedPrint(Char* buffer, std::size_t count, const Char* format, va_list args) {
  // A null buffer with count 0 asks for the needed length; a null buffer with any other count
  // fails with -1.
  if (buffer == nullptr) return count == 0 ? ToInt(FormatV(nullptr, 0, format, args)) : -1;
  const std::size_t length = FormatV(buffer, count, format, args);
  if (length < count) buffer[length] = 0;
  // A text that exactly fills the buffer counts as success without a terminator. With count 5,
  // "hello" returns 5; "hello!" writes "hello" and returns -1.
  return length <= count ? ToInt(length) : -1;
}

template <typename Char>
NTSTATUS SafePrint(Char* destination, std::size_t characters, const Char* format, va_list args) {
  // Nothing can be written, so nothing is.
  if (destination == nullptr || characters == 0) return STATUS_INVALID_PARAMETER;
  if (characters > NTSTRSAFE_MAX_CCH || format == nullptr) {
    destination[0] = 0;
    return STATUS_INVALID_PARAMETER;
  }
  // One unit is held back so the terminator always fits. With 4 characters, "abcde" leaves "abc"
  // and returns STATUS_BUFFER_OVERFLOW.
  const std::size_t length = FormatV(destination, characters - 1, format, args);
  if (length < characters) {
    destination[length] = 0;
    return STATUS_SUCCESS;
  }
  destination[characters - 1] = 0;
  return STATUS_BUFFER_OVERFLOW;
}

}  // namespace

int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) {
  if (buffer == nullptr) return -1;
  // No bound is given, so the whole text and its terminator are written.
  const std::size_t length = FormatV(buffer, SIZE_MAX, format, args);
  buffer[length] = 0;
  return ToInt(length);
}

int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buffer, format, args);
  va_end(args);
  return result;
}

int _vsnprintf(char* buffer, std::size_t count, const char* format, va_list args) {
  return BoundedPrint(buffer, count, format, args);
}

int _snprintf(char* buffer, std::size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = BoundedPrint(buffer, count, format, args);
  va_end(args);
  return result;
}

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  return BoundedPrint(buffer, count, format, args);
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = BoundedPrint(buffer, count, format, args);
  va_end(args);
  return result;
}

NTSTATUS RtlStringCbVPrintfA(char* destination, std::size_t bytes, const char* format, va_list args) {
  return SafePrint(destination, bytes, format, args);
}

NTSTATUS RtlStringCbPrintfA(char* destination, std::size_t bytes, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const NTSTATUS status = SafePrint(destination, bytes, format, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCchPrintfA(char* destination, std::size_t characters, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const NTSTATUS status = SafePrint(destination, characters, format, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCbVPrintfW(WCHAR* destination, std::size_t bytes, const WCHAR* format, va_list args) {
  // Bytes become WCHARs rounded down, so 7 bytes give 3 units and 1 byte gives 0, which SafePrint
  // rejects.
  return SafePrint(destination, bytes / sizeof(WCHAR), format, args);
}

NTSTATUS RtlStringCbPrintfW(WCHAR* destination, std::size_t bytes, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const NTSTATUS status = SafePrint(destination, bytes / sizeof(WCHAR), format, args);
  va_end(args);
  return status;
}

NTSTATUS RtlStringCchPrintfW(WCHAR* destination, std::size_t characters, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const NTSTATUS status = SafePrint(destination, characters, format, args);
  va_end(args);
  return status;
}
