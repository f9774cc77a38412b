#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::tw5864::h264 {

// Reads back what BitWriter writes (MSB first). Reading past the end yields zero bits and sets
// the overrun flag instead of touching memory outside the span.
class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint32_t GetBits(int count);  // count 0..32
  bool GetBit() { return GetBits(1) != 0; }
  uint32_t GetUe();
  int32_t GetSe();
  void Skip(size_t bits) { position_ += bits; }

  size_t Position() const { return position_; }
  size_t BitsLeft() const;
  bool Overrun() const { return overrun_; }

 private:
  uint64_t GetExpGolomb();  // codeNum up to 2^33 - 2

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace sim::tw5864::h264
