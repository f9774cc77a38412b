/*
 * Exp-Golomb coding, alignment and reading back the written bits; bytes below size_ come from the
 * buffer and later ones from the pending accumulator, so reading needs no flush first.
 */
#include "sim/tw5864/h264/bit_writer.h"

#include <algorithm>
#include <bit>

namespace sim::tw5864::h264 {

void BitWriter::Grow() { bytes_.resize(std::max<size_t>(2 * bytes_.size(), 256)); }

void BitWriter::PutUe(uint32_t value) { PutExpGolomb(value); }

void BitWriter::PutExpGolomb(uint64_t codeNum) {
  // codeNum + 1 written in 2 * bits - 1 bits: leading zeros, then the value itself.
  const uint64_t codePlusOne = codeNum + 1;
  const int bits = std::bit_width(codePlusOne);
  if (bits <= 16) {
    // With at most 16 significant bits the whole code fits one PutBits, its top bits - 1 bits
    // being the leading zeros: codeNum 4 gives 101, written in five bits as 00101.
    PutBits(static_cast<uint32_t>(codePlusOne), 2 * bits - 1);
    return;
  }
  // Longer codes write the zeros apart, and a value wider than 32 bits in two pieces.
  PutBits(0, bits - 1);
  if (bits > 32) {
    PutBits(static_cast<uint32_t>(codePlusOne >> 32), bits - 32);
    PutBits(static_cast<uint32_t>(codePlusOne), 32);
  } else {
    PutBits(static_cast<uint32_t>(codePlusOne), bits);
  }
}

void BitWriter::PutSe(int32_t value) {
  // 1, -1, 2, -2 ... map to codeNum 1, 2, 3, 4 ...
  const int64_t v = value;
  // 3 maps to 5 and -3 to 6; INT32_MIN gives 2^32, which fits the 64-bit codeNum.
  const uint64_t codeNum = (v > 0) ? static_cast<uint64_t>(2 * v - 1) : static_cast<uint64_t>(-2 * v);
  PutExpGolomb(codeNum);
}

void BitWriter::AlignWithZeros() {
  const int partial = pendingBits_ % 8;
  if (partial != 0) {
    PutBits(0, 8 - partial);
  }
}

void BitWriter::PutTrailingBits() {
  PutBit(true);
  AlignWithZeros();
}

void BitWriter::Reserve(size_t bytes) {
  if (bytes_.size() < bytes) {
    bytes_.resize(bytes);
  }
}

uint8_t BitWriter::ByteAt(size_t index) const {
  if (index < size_) {
    return bytes_[index];
  }
  const size_t bitInPending = (index - size_) * 8;
  if (bitInPending >= static_cast<size_t>(pendingBits_)) {
    return 0;
  }
  // Left-align the pending bits in a 32-bit window, then take the byte.
  const auto window = static_cast<uint32_t>(pending_ << (32 - pendingBits_));
  return static_cast<uint8_t>(window >> (24 - bitInPending));
}

uint32_t BitWriter::WordAt(size_t index) const {
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) {
    word = (word << 8) | ByteAt(index * 4 + i);
  }
  return word;
}

std::vector<uint8_t> BitWriter::ToBytes() const {
  std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(size_));
  for (size_t i = size_; i < ByteCount(); ++i) {
    out.push_back(ByteAt(i));
  }
  return out;
}

void BitWriter::Clear() {
  size_ = 0;
  pending_ = 0;
  pendingBits_ = 0;
}

}  // namespace sim::tw5864::h264
