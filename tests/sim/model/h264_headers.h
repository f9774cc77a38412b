// A test-only writer of the driver's H.264 headers (Baseline, level 3.0, CAVLC) and the join of
// a slice header with the engine's output, as the driver's compressed delivery does it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864::testing {

class Bits {
 public:
  void Put(std::uint32_t value, int count);
  void Ue(std::uint32_t value);
  void Se(std::int32_t value);
  void TrailingBits();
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
