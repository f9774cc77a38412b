// Shared memory that carries stream buffers between an application and the machine service: the
// application creates it, hands the descriptor over the socket, and both map it once for as long
// as the buffer is in use. The creator seals its size, so the other side can never see it shrink
// under a mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ksim::ks::door {

class SharedRegion {
 public:
  // A new region of at least `size` bytes; null when the system refuses.
  static std::shared_ptr<SharedRegion> Create(std::size_t size);
  // Maps a region someone else created; takes the descriptor. Null (and the descriptor closed)
  // unless it is sealed against shrinking and holds at least `size` bytes.
  static std::shared_ptr<SharedRegion> Adopt(int fd, std::size_t size);
  ~SharedRegion();
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // The descriptor to hand over; -1 once closed. The mapping outlives it.
  int fd() const { return fd_; }
  void CloseDescriptor();

 private:
  SharedRegion(int fd, std::uint8_t* data, std::size_t size) : fd_(fd), data_(data), size_(size) {}

  int fd_;
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace ksim::ks::door
