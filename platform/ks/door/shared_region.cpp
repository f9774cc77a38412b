/*
 * Wraps a shared memory mapping in a SharedRegion, which unmaps it when the last shared_ptr is
 * gone. Create makes a new memfd, sizes and seals it, and keeps the descriptor for sending. Adopt
 * checks a received descriptor, maps it and closes the descriptor at once.
 */
#include "platform/ks/door/shared_region.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ksim::ks::door {

namespace {

std::uint8_t* MapShared(int fd, std::size_t size) {
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return data == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(data);
}

}  // namespace

std::shared_ptr<SharedRegion> SharedRegion::Create(std::size_t size) {
  if (size == 0) return nullptr;
  int fd = memfd_create("capdrv-stream-buffer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  std::uint8_t* data = nullptr;
  // The shrink seal is what Adopt on the other side requires, and F_SEAL_SEAL stops any further
  // seal from being added afterwards.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0 || fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0 ||
      (data = MapShared(fd, size)) == nullptr) {
    close(fd);
    return nullptr;
  }
  return std::shared_ptr<SharedRegion>(new SharedRegion(fd, data, size));
}

std::shared_ptr<SharedRegion> SharedRegion::Adopt(int fd, std::size_t size) {
  struct stat status{};
  int seals = fcntl(fd, F_GET_SEALS);
  std::uint8_t* data = nullptr;
  if (size == 0 || seals < 0 || (seals & F_SEAL_SHRINK) == 0 || fstat(fd, &status) != 0 ||
      static_cast<std::size_t>(status.st_size) < size || (data = MapShared(fd, size)) == nullptr) {
    close(fd);
    return nullptr;
  }
  close(fd);  // the mapping is all this side needs; descriptors are scarcer than mappings
  return std::shared_ptr<SharedRegion>(new SharedRegion(-1, data, size));
}

void SharedRegion::CloseDescriptor() {
  // A second call finds -1 and does nothing.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

SharedRegion::~SharedRegion() {
  munmap(data_, size_);
  CloseDescriptor();
}

}  // namespace ksim::ks::door
