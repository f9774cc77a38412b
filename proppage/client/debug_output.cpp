#include "proppage/client/debug_output.h"

#include <cstdarg>

void DebugOutput(const WCHAR* format, ...) {
  constexpr size_t kLine = 256;
  constexpr size_t kPrefix = 5;
  WCHAR line[kLine] = u"[QV] ";
  va_list args;
  va_start(args, format);
  // Room for the text and the terminator after the prefix; a longer text is cut.
  _vsnwprintf(line + kPrefix, kLine - kPrefix - 1, format, args);
  va_end(args);
  line[kLine - 1] = 0;
  size_t length = wcslen(line);
  if (length + 1 < kLine) {
    line[length] = u'\n';
    line[length + 1] = 0;
  }
  OutputDebugStringW(line);
}
