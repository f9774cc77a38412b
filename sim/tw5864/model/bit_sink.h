#pragma once

// The H.264 engine's output bit string, most significant bit first, as the engine stores it:
// big-endian 32-bit words.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864 {

class BitSink {
 public:
  // n = 0..32; only the low n bits of value are used.
  void PutBits(std::uint32_t value, int count);
  void PutUe(std::uint32_t value);
  void PutSe(std::int32_t value);
  // rbsp_trailing_bits: the stop bit, then zeros to the byte boundary.
  void PutTrailingBits();

  std::size_t BitCount() const { return bits_; }
  // Whole words holding every bit written, zero-padded, each word big-endian in memory order.
  std::size_t WordCount() const { return (bits_ + 31) / 32; }
  std::uint32_t Word(std::size_t index) const;
  void Clear();

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

}  // namespace sim::tw5864
