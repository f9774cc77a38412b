/*
 * Builds the driver's H.264 parameter sets and slice headers with the shared test writer, keeping
 * both the bytes and the exact bit count. JoinSlice copies the header's whole 32-bit words, merges
 * its trailing partial word into the engine's first word, appends the engine's payload words,
 * writes them out big-endian and applies emulation prevention after the first five bytes.
 */
#include "tests/sim/model/h264_headers.h"

#include "tests/sim/h264/test_headers.h"
#include "tests/support/h264_emulation_prevention.h"

namespace sim::tw5864::testing {

// Big-endian, with zero padding past the end: Word(2) of a 10-byte header is bytes 8 and 9
// followed by two zero bytes.
std::uint32_t Bits::Word(std::size_t index) const {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t byte = 4 * index + i;
    word = (word << 8) | (byte < bytes_.size() ? bytes_[byte] : 0);
  }
  return word;
}

Bits SequenceParameterSet(int width, int height) {
  h264::BitWriter out;
  h264::testing::WriteSequenceParameterSet(out, width, height);
  return Bits(out);
}

Bits PictureParameterSet(int qp) {
  h264::BitWriter out;
  h264::testing::WritePictureParameterSet(out, qp);
  return Bits(out);
}

Bits SliceHeader(int frame_number, int qp_delta, bool idr) {
  h264::BitWriter out;
  h264::testing::WriteSliceHeader(out, frame_number, qp_delta, /*pSlice=*/!idr, idr);
  return Bits(out);
}

std::vector<std::uint8_t> JoinSlice(const Bits& header, const std::vector<std::uint32_t>& engine_words,
                                    std::uint32_t engine_bits) {
  const std::size_t b = header.size();
  const std::size_t keep = b % 32;
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < b / 32; ++i) words.push_back(header.Word(i));
  // With keep = 17 the mask is 0x00007FFF: the top 17 bits come from the header and the low 15
  // from the engine. With keep = 0 the engine's whole first word is used.
  const std::uint32_t low_mask = keep == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> keep);
  words.push_back((header.Word(b / 32) & ~low_mask) | (engine_words[0] & low_mask));
  // This is bits / 32 rounded down, counting the words after the first; 100 bits gives (132 >> 5)
  // - 1 = 3.
  const std::size_t payload_words = ((engine_bits + 32) >> 5) - 1;
  for (std::size_t i = 1; i <= payload_words && i < engine_words.size(); ++i) words.push_back(engine_words[i]);

  std::vector<std::uint8_t> raw;
  for (std::uint32_t word : words) {
    for (int s = 24; s >= 0; s -= 8) raw.push_back(static_cast<std::uint8_t>(word >> s));
  }
  // Start code and NAL header as they are; emulation prevention over the rest.
  return testing_support::InsertEmulationPrevention(raw, 5);
}

void Append(std::vector<std::uint8_t>& stream, const Bits& parameter_set) {
  stream.insert(stream.end(), parameter_set.bytes().begin(), parameter_set.bytes().end());
}

}  // namespace sim::tw5864::testing
