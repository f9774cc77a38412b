#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864::h264 {

// Writes an H.264 bit string most significant bit first. Bits collect in a 64-bit accumulator and
// reach the byte buffer 32 at a time, so the per-symbol cost stays a few instructions.
class BitWriter {
 public:
  BitWriter() = default;

  // Fixed-length field u(n), n = 0..32; only the low n bits of value are used.
  void PutBits(uint32_t value, int count) {
    if (count <= 0) {
      return;
    }
    const uint64_t mask = (count >= 32) ? 0xFFFFFFFFull : ((1ull << count) - 1);
    pending_ = (pending_ << count) | (value & mask);
    pendingBits_ += count;
    if (pendingBits_ >= 32) {
      FlushWord();
    }
  }
  // A field of 0..31 bits whose value has no bit set above them, as an entropy coder's table
  // gives it: no mask and no test for an empty field.
  void PutField(uint32_t value, int count) {
    pending_ = (pending_ << count) | value;
    pendingBits_ += count;
    if (pendingBits_ >= 32) {
      FlushWord();
    }
  }
  void PutBit(bool bit) { PutBits(bit ? 1u : 0u, 1); }
  // Exp-Golomb codes ue(v) and se(v).
  void PutUe(uint32_t value);
  void PutSe(int32_t value);
  // Zero bits up to the next byte boundary.
  void AlignWithZeros();
  // rbsp_trailing_bits(): the stop bit, then zeros to the byte boundary.
  void PutTrailingBits();

  size_t BitCount() const { return size_ * 8 + static_cast<size_t>(pendingBits_); }
  bool IsByteAligned() const { return pendingBits_ % 8 == 0; }
  // Whole bytes needed to hold every bit written; the last one is zero-padded.
  size_t ByteCount() const { return (BitCount() + 7) / 8; }
  uint8_t ByteAt(size_t index) const;
  // The 32 bits from bit 32 * index on as a big-endian word, zero-padded past the end.
  uint32_t WordAt(size_t index) const;
  // Every bit written, zero-padded to a whole byte.
  std::vector<uint8_t> ToBytes() const;

  void Clear();
  void Reserve(size_t bytes);

 private:
  // Moves the oldest 32 pending bits to the buffer, big-endian.
  void FlushWord() {
    if (bytes_.size() - size_ < 4) {
      Grow();
    }
    const int spare = pendingBits_ - 32;
    const auto word = static_cast<uint32_t>(pending_ >> spare);
    uint8_t* at = bytes_.data() + size_;
    at[0] = static_cast<uint8_t>(word >> 24);
    at[1] = static_cast<uint8_t>(word >> 16);
    at[2] = static_cast<uint8_t>(word >> 8);
    at[3] = static_cast<uint8_t>(word);
    size_ += 4;
    pendingBits_ = spare;
    pending_ &= (uint64_t{1} << spare) - 1;  // spare < 32
  }
  void Grow();
  void PutExpGolomb(uint64_t codeNum);  // codeNum up to 2^32 (se of INT32_MIN)

  // Storage only grows (a cleared writer keeps it); size_ bytes of it are written, so a flush is a
  // store and no resize of the vector.
  std::vector<uint8_t> bytes_;
  size_t size_ = 0;
  uint64_t pending_ = 0;  // the newest pendingBits_ bits, right-aligned
  int pendingBits_ = 0;   // always below 32 between calls
};

}  // namespace sim::tw5864::h264
