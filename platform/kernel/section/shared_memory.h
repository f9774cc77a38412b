// One shared-memory object of the host, open in this process: the storage behind a named section.
// The application side and the kernel side each open their own; both see the same bytes, and so
// does any other process that opens the same name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/kernel/nt_status.h"

namespace ksim::shm {

class SharedMemory {
 public:
  // Creates the object with `size` bytes, or opens it as it is when the name exists already
  // (created() tells which). Null with the host's errno in *error on failure.
  static std::shared_ptr<SharedMemory> CreateOrOpen(const std::string& posix_name, std::size_t size, int* error);
  static std::shared_ptr<SharedMemory> Open(const std::string& posix_name, int* error);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  const std::string& name() const { return name_; }
  bool created() const { return created_; }
  // The size now: the creating process sets it, possibly after another one opened the name.
  std::size_t Size() const;
  // The same number in every process for one object, so it can stand for its physical pages.
  std::uint64_t Identity() const { return identity_; }

  // A shared mapping of `length` bytes from the page-aligned `offset`. With an address, exactly
  // there or not at all (EEXIST when something is mapped there). Null with errno in *error.
  void* Map(std::size_t offset, std::size_t length, bool writable, void* address, int* error) const;
  // Removes the name; the object lives on while it is open or mapped anywhere.
  void Unlink() const;

 private:
  SharedMemory(std::string name, int fd, bool created);
  std::string name_;
  int fd_;
  bool created_;
  std::uint64_t identity_ = 0;
};

void Unmap(void* address, std::size_t length);
constexpr std::size_t kPageSize = 0x1000;
constexpr std::size_t RoundUpToPage(std::size_t bytes) { return (bytes + kPageSize - 1) & ~(kPageSize - 1); }
// The NT status for a host error from creating or opening a name.
NTSTATUS StatusForOpenError(int error);

}  // namespace ksim::shm
