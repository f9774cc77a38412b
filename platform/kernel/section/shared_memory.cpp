/*
 * Wraps one POSIX shared-memory object per open descriptor: CreateOrOpen and Open obtain it with
 * shm_open, the private constructor records the inode as its identity, and the destructor closes
 * it. Map and Unmap go straight to mmap and munmap, and StatusForOpenError turns the errno the
 * factories leave in *error into an NT status.
 */
#include "platform/kernel/section/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ksim::shm {

namespace {

// Windows pages are 4 KiB and the layer's page arithmetic relies on it.
void RequireHostPageSize() {
  // The lambda runs once per process, on the first create or open; a host page size other than
  // kPageSize aborts, since offsets and rounding here assume 4096.
  static const bool checked = [] {
    if (::sysconf(_SC_PAGESIZE) != static_cast<long>(kPageSize)) {
      std::fprintf(stderr, "named sections need 4 KiB host pages; this host has %ld\n", ::sysconf(_SC_PAGESIZE));
      std::abort();
    }
    return true;
  }();
  (void)checked;
}

}  // namespace

SharedMemory::SharedMemory(std::string name, int fd, bool created)
    : name_(std::move(name)), fd_(fd), created_(created) {
  struct stat info {};
  // If fstat fails the identity stays 0.
  if (::fstat(fd_, &info) == 0) identity_ = static_cast<std::uint64_t>(info.st_ino);
}

SharedMemory::~SharedMemory() { ::close(fd_); }

std::shared_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& posix_name, std::size_t size,
                                                         int* error) {
  RequireHostPageSize();
  // Another process may create or remove the name between the two calls; a few rounds settle it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // O_EXCL makes exactly one process the creator; mode 0600 limits the object to the same user.
    int fd = ::shm_open(posix_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Only the creator sets the size, so a fresh object reads as zeros; on failure the name is
      // unlinked again so no empty object stays behind.
      if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        *error = errno;
        ::close(fd);
        ::shm_unlink(posix_name.c_str());
        return nullptr;
      }
      return std::shared_ptr<SharedMemory>(new SharedMemory(posix_name, fd, true));
    }
    if (errno != EEXIST) {
      *error = errno;
      return nullptr;
    }
    // After EEXIST, open what is there; if it vanished in between (ENOENT), try creating again,
    // otherwise give up with Open's error.
    if (auto existing = Open(posix_name, error)) return existing;
    if (*error != ENOENT) return nullptr;
  }
  *error = EAGAIN;
  return nullptr;
}

std::shared_ptr<SharedMemory> SharedMemory::Open(const std::string& posix_name, int* error) {
  RequireHostPageSize();
  const int fd = ::shm_open(posix_name.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  return std::shared_ptr<SharedMemory>(new SharedMemory(posix_name, fd, false));
}

std::size_t SharedMemory::Size() const {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return 0;
  return static_cast<std::size_t>(info.st_size);
}

void* SharedMemory::Map(std::size_t offset, std::size_t length, bool writable, void* address, int* error) const {
  const int protection = PROT_READ | (writable ? PROT_WRITE : 0);
  const int flags = MAP_SHARED | (address != nullptr ? MAP_FIXED_NOREPLACE : 0);
  void* base = ::mmap(address, length, protection, flags, fd_, static_cast<off_t>(offset));
  if (base == MAP_FAILED) {
    *error = errno;
    return nullptr;
  }
  // Unmapping a misplaced result keeps the exactly-there-or-nothing rule of Map.
  if (address != nullptr && base != address) {  // a kernel without MAP_FIXED_NOREPLACE takes it as a hint
    ::munmap(base, length);
    *error = EEXIST;
    return nullptr;
  }
  return base;
}

void SharedMemory::Unlink() const { ::shm_unlink(name_.c_str()); }

void Unmap(void* address, std::size_t length) { ::munmap(address, length); }

// Anything not listed, such as the EAGAIN CreateOrOpen reports after eight rounds, becomes
// STATUS_UNSUCCESSFUL.
NTSTATUS StatusForOpenError(int error) {
  switch (error) {
    case ENOENT: return STATUS_OBJECT_NAME_NOT_FOUND;
    case EACCES:
    case EPERM: return STATUS_ACCESS_DENIED;
    case ENAMETOOLONG:
    case EINVAL: return STATUS_OBJECT_NAME_INVALID;
    case ENOMEM:
    case EMFILE:
    case ENFILE:
    case ENOSPC: return STATUS_INSUFFICIENT_RESOURCES;
    default: return STATUS_UNSUCCESSFUL;
  }
}

}  // namespace ksim::shm
