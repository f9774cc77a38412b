// The section views mapped into a process, so that a later unmap or page lock can find the view
// an address belongs to. Each process (the calling thread's, or the one it attached to) has its
// own table; the memory itself is mapped once in the host, whichever process the view is for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/kernel/nt_types.h"

namespace ksim::shm {
class SharedMemory;
}

namespace ksim::section {

struct View {
  std::shared_ptr<shm::SharedMemory> memory;
  std::uintptr_t base = 0;
  std::size_t size = 0;
  std::size_t offset = 0;  // of the view in the section
  bool writable = false;
  std::u16string name;     // the section's NT name, for reports

  bool Contains(std::uintptr_t start, std::size_t length) const {
    return start >= base && length <= size && start - base <= size - length;
  }
};

class ViewTable {
 public:
  // The views of the process a handle names: only NtCurrentProcess() exists here.
  static ViewTable* ForProcess(HANDLE process);
  // Views of every process, and a line for each.
  static std::size_t CountAll();
  static std::string ReportAll();

  void Add(View view);
  // Takes out the view that contains the address.
  std::optional<View> Remove(std::uintptr_t address);
  // The view that holds the whole range.
  std::optional<View> Find(std::uintptr_t start, std::size_t length) const;
  std::size_t Count() const;
  std::string Report() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::uintptr_t, View> views_;  // by base address
};

}  // namespace ksim::section
