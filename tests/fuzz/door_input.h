// The bytes of one fuzz input, read front to back; a missing byte reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ks/user/ks_user.h"

namespace door_fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return offset_ >= size_; }
  std::uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
  std::uint32_t U32() { return U16() | static_cast<std::uint32_t>(U16()) << 16; }
  GUID Guid() {
    GUID guid;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&guid);
    for (std::size_t i = 0; i < sizeof guid; ++i) bytes[i] = Byte();
    return guid;
  }
  // A count byte and that many bytes, copied over the start of `into`.
  void Overwrite(std::uint8_t* into, std::size_t room) {
    std::size_t count = Byte();
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t value = Byte();
      if (i < room) into[i] = value;
    }
  }
  // The edge lengths a buffer can have.
  ULONG Length() {
    static constexpr ULONG kTable[] = {0, 1, 3, 4, 8, 16, 23, 24, 28, 32, 40, 48, 64, 65, 0 /*u16*/, 0 /*huge*/};
    std::uint8_t code = Byte() % 16;
    if (code == 14) return U16();
    if (code == 15) return kHuge + U16();
    return kTable[code];
  }

  static constexpr ULONG kHuge = 1u << 20;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
};

}  // namespace door_fuzz
