// The door's handle table: per process, the open filters, pins, events and clocks. A handle is
// valid only in the process that opened it. Requests in flight hold a reference, so an object
// closes when its handle is closed and the last request on it has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/dispatcher.h"

namespace ksim::ks {
class FilterImpl;
class PinImpl;
class ClockImpl;
}  // namespace ksim::ks

namespace ksim::ks::door {

class KernelFile {
 public:
  enum class Kind { kFilter, kPin, kEvent, kClock };
  explicit KernelFile(Kind kind) : kind_(kind) {}
  virtual ~KernelFile() = default;
  KernelFile(const KernelFile&) = delete;
  KernelFile& operator=(const KernelFile&) = delete;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class FilterFile final : public KernelFile {
 public:
  explicit FilterFile(FilterImpl* filter) : KernelFile(Kind::kFilter), filter(filter) {}
  ~FilterFile() override;
  FilterImpl* const filter;
};

class PinFile final : public KernelFile {
 public:
  explicit PinFile(PinImpl* pin) : KernelFile(Kind::kPin), pin(pin) {}
  ~PinFile() override;
  PinImpl* const pin;
};

class EventFile final : public KernelFile {
 public:
  EventFile(bool manual_reset, bool initial_state);
  KEVENT event{};
};

class ClockFile final : public KernelFile {
 public:
  ClockFile();
  ~ClockFile() override;
  ClockImpl* const clock;
};

std::uint64_t InsertHandle(std::uint32_t process, std::shared_ptr<KernelFile> file);
std::shared_ptr<KernelFile> LookupHandle(std::uint32_t process, std::uint64_t handle);
std::shared_ptr<KernelFile> RemoveHandle(std::uint32_t process, std::uint64_t handle);
std::vector<std::shared_ptr<KernelFile>> RemoveProcessHandles(std::uint32_t process);
// A referenced clock, or null when the handle names no clock of the process.
ClockImpl* ReferenceClock(std::uint32_t process, std::uint64_t handle);
std::size_t OpenHandleCount();

}  // namespace ksim::ks::door
