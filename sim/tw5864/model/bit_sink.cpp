#include "sim/tw5864/model/bit_sink.h"

namespace sim::tw5864 {

void BitSink::PutBits(std::uint32_t value, int count) {
  if (count <= 0) return;
  if (count < 32) value &= (1u << count) - 1;
  // A byte at a time: the rest of the last byte, then whole bytes.
  while (count > 0) {
    const int used = static_cast<int>(bits_ % 8);
    if (used == 0) bytes_.push_back(0);
    const int room = 8 - used;
    const int take = count < room ? count : room;
    const std::uint32_t chunk = (value >> (count - take)) & ((1u << take) - 1);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (chunk << (room - take)));
    bits_ += static_cast<std::size_t>(take);
    count -= take;
  }
}

void BitSink::PutUe(std::uint32_t value) {
  const std::uint64_t code = std::uint64_t{value} + 1;
  int length = 0;
  while ((code >> (length + 1)) != 0) ++length;
  PutBits(0, length);
  // code has length + 1 significant bits; at most 33, so write the top bit separately.
  PutBits(1, 1);
  PutBits(static_cast<std::uint32_t>(code), length);
}

void BitSink::PutSe(std::int32_t value) {
  const std::int64_t v = value;
  PutUe(static_cast<std::uint32_t>(v > 0 ? 2 * v - 1 : -2 * v));
}

void BitSink::PutTrailingBits() {
  PutBits(1, 1);
  while (bits_ % 8 != 0) PutBits(0, 1);
}

std::uint32_t BitSink::Word(std::size_t index) const {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t byte = 4 * index + i;
    word = (word << 8) | (byte < bytes_.size() ? bytes_[byte] : 0);
  }
  return word;
}

void BitSink::Clear() {
  bytes_.clear();
  bits_ = 0;
}

}  // namespace sim::tw5864
