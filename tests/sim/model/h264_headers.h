// The driver's H.264 headers for the model's tests, from the one test writer of them
// (tests/sim/h264/test_headers.h), and the join of a slice header with the engine's output as the
// driver's compressed delivery does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/tw5864/h264/bit_writer.h"

namespace sim::tw5864::testing {

// Written bits: the whole bytes and the length in bits.
class Bits {
 public:
  explicit Bits(const h264::BitWriter& writer) : bytes_(writer.ToBytes()), bits_(writer.BitCount()) {}
  std::size_t size() const { return bits_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::uint32_t Word(std::size_t index) const;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t bits_ = 0;
};

// Each starts with the start code and the NAL header byte.
Bits SequenceParameterSet(int width, int height);
Bits PictureParameterSet(int qp);
Bits SliceHeader(int frame_number, int qp_delta, bool idr);

// One access unit in Annex B form: the slice header joined with the engine's output words
// (length in bits from 0x1004) and emulation prevention over the slice's payload.
std::vector<std::uint8_t> JoinSlice(const Bits& header, const std::vector<std::uint32_t>& engine_words,
                                    std::uint32_t engine_bits);

// Appends the bytes of a parameter set (already byte-aligned) to a stream.
void Append(std::vector<std::uint8_t>& stream, const Bits& parameter_set);

}  // namespace sim::tw5864::testing
