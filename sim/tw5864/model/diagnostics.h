#pragma once

// What the model noticed about the driver: misprogramming (a command while a port is busy, a
// write to a read-only register, DMA to an address never programmed, ...) is logged and
// counted; the model carries on.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace sim::tw5864 {

class Diagnostics {
 public:
  static constexpr std::size_t kKeptMessages = 256;

  // printf-style; the message is kept (the first kKeptMessages) and counted.
  void Misprogrammed(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Lock-free: safe to read from a clock wait predicate.
  std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::atomic<std::uint64_t> count_{0};
  std::vector<std::string> messages_;
};

}  // namespace sim::tw5864
