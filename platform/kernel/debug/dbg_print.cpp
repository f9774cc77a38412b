#include "platform/kernel/debug/dbg_print.h"

#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/debug/format.h"
#include "platform/kernel/nt_status.h"

ULONG DbgPrint(PCSTR Format, ...) {
  if (Format == nullptr) return static_cast<ULONG>(STATUS_INVALID_PARAMETER);
  // Most lines fit on the stack; a longer one is formatted a second time into a string of its size.
  char local[512];
  va_list args;
  va_start(args, Format);
  const std::size_t length = ksim::FormatNarrowV(local, sizeof local, Format, args);
  va_end(args);
  if (length <= sizeof local) {
    ksim::DebugLog::Append(std::string_view(local, length));
  } else {
    std::string text(length, '\0');
    va_start(args, Format);
    ksim::FormatNarrowV(text.data(), text.size(), Format, args);
    va_end(args);
    ksim::DebugLog::Append(text);
  }
  return STATUS_SUCCESS;
}
