/*
 * Reads fixed fields and Exp-Golomb codes most significant bit first; once set, the overrun flag
 * stays set.
 */
#include "sim/tw5864/h264/bit_reader.h"

#include <algorithm>

namespace sim::tw5864::h264 {

uint32_t BitReader::GetBits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const size_t byte = position_ / 8;
    uint32_t bit = 0;
    if (byte < bytes_.size()) {
      // Position 10 reads bit 5 of byte 1.
      bit = (bytes_[byte] >> (7 - position_ % 8)) & 1u;
    } else {
      overrun_ = true;
    }
    value = (value << 1) | bit;
    ++position_;
  }
  return value;
}

uint32_t BitReader::GetUe() {
  const uint64_t codeNum = GetExpGolomb();
  if (codeNum > UINT32_MAX) {
    overrun_ = true;
    return 0;
  }
  return static_cast<uint32_t>(codeNum);
}

uint64_t BitReader::GetExpGolomb() {
  int leadingZeros = 0;
  while (!GetBit()) {
    // Up to 33 leading zeros are taken; a 34th, or a zero read past the end, ends the code as 0
    // with overrun set.
    if (overrun_ || leadingZeros == 33) {
      overrun_ = true;
      return 0;
    }
    ++leadingZeros;
  }
  if (leadingZeros == 0) {
    return 0;
  }
  const uint64_t high = leadingZeros > 32 ? GetBits(leadingZeros - 32) : 0;
  const uint64_t low = GetBits(std::min(leadingZeros, 32));
  // For 00101: two zeros, suffix 01, so codeNum is 3 + 1 = 4.
  return (1ull << leadingZeros) - 1 + ((high << 32) | low);
}

int32_t BitReader::GetSe() {
  const uint64_t codeNum = GetExpGolomb();
  const auto magnitude = static_cast<int64_t>((codeNum + 1) / 2);
  // codeNum 3 gives +2 and codeNum 4 gives -2.
  return static_cast<int32_t>((codeNum % 2 == 1) ? magnitude : -magnitude);
}

size_t BitReader::BitsLeft() const {
  const size_t total = bytes_.size() * 8;
  return position_ < total ? total - position_ : 0;
}

}  // namespace sim::tw5864::h264
