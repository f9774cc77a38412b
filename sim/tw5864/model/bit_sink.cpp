#include "sim/tw5864/model/bit_sink.h"

namespace sim::tw5864 {

void BitSink::PutBits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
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
