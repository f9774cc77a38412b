/*
 * Counts every misprogramming report but formats and keeps only the first kKeptMessages; longer
 * texts are cut to 255 characters.
 */
#include "sim/tw5864/model/diagnostics.h"

#include <cstdarg>
#include <cstdio>

namespace sim::tw5864 {

void Diagnostics::Misprogrammed(const char* format, ...) {
  count_.fetch_add(1, std::memory_order_relaxed);
  if (messages_.size() >= kKeptMessages) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  messages_.emplace_back(text);
}

}  // namespace sim::tw5864
