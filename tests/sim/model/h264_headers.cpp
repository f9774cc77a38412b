#include "tests/sim/model/h264_headers.h"

namespace sim::tw5864::testing {

void Bits::Put(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bits_ % 8));
    ++bits_;
  }
}

void Bits::Ue(std::uint32_t value) {
  const std::uint64_t code = std::uint64_t{value} + 1;
  int length = 0;
  while ((code >> (length + 1)) != 0) ++length;
  Put(0, length);
  Put(1, 1);
  Put(static_cast<std::uint32_t>(code), length);
}

void Bits::Se(std::int32_t value) { Ue(value > 0 ? 2u * value - 1 : static_cast<std::uint32_t>(-2 * value)); }

void Bits::TrailingBits() {
  Put(1, 1);
  while (bits_ % 8 != 0) Put(0, 1);
}

std::uint32_t Bits::Word(std::size_t index) const {
  std::uint32_t word = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t byte = 4 * index + i;
    word = (word << 8) | (byte < bytes_.size() ? bytes_[byte] : 0);
  }
  return word;
}

namespace {
Bits Nal(std::uint8_t header) {
  Bits bits;
  bits.Put(1, 32);
  bits.Put(header, 8);
  return bits;
}
}  // namespace

Bits SequenceParameterSet(int width, int height) {
  Bits bits = Nal(0x27);
  bits.Put(66, 8);  // Baseline
  bits.Put(0, 8);
  bits.Put(30, 8);  // level 3.0
  bits.Ue(0);
  bits.Ue(11);      // log2_max_frame_num_minus4
  bits.Ue(0);       // pic_order_cnt_type
  bits.Ue(11);      // log2_max_pic_order_cnt_lsb_minus4
  bits.Ue(1);       // max_num_ref_frames
  bits.Put(0, 1);
  bits.Ue(static_cast<std::uint32_t>(width / 16 - 1));
  bits.Ue(static_cast<std::uint32_t>(height / 16 - 1));
  bits.Put(1, 1);   // frame_mbs_only_flag
  bits.Put(0, 1);   // direct_8x8_inference_flag
  bits.Put(0, 1);   // frame_cropping_flag
  bits.Put(0, 1);   // vui_parameters_present_flag
  bits.TrailingBits();
  return bits;
}

Bits PictureParameterSet(int qp) {
  Bits bits = Nal(0x28);
  bits.Ue(0);
  bits.Ue(0);
  bits.Put(0, 1);  // CAVLC
  bits.Put(0, 1);
  bits.Ue(0);
  bits.Ue(0);
  bits.Ue(0);
  bits.Put(0, 1);
  bits.Put(0, 2);
  bits.Se(qp - 26);
  bits.Se(qp - 26);
  bits.Se(0);
  bits.Put(0, 1);
  bits.Put(0, 1);
  bits.Put(0, 1);
  bits.TrailingBits();
  return bits;
}

Bits SliceHeader(int frame_number, int qp_delta, bool idr) {
  Bits bits = Nal(idr ? 0x25 : 0x21);
  bits.Ue(0);
  bits.Ue(idr ? 2 : 0);
  bits.Ue(0);
  bits.Put(static_cast<std::uint32_t>(frame_number), 15);
  if (idr) bits.Ue(1);
  bits.Put(static_cast<std::uint32_t>(2 * frame_number), 15);
  if (!idr) {
    bits.Put(0, 1);  // num_ref_idx_active_override_flag
    bits.Put(0, 1);  // ref_pic_list_modification_flag_l0
  }
  if (idr) {
    bits.Put(0, 1);
    bits.Put(0, 1);
  } else {
    bits.Put(0, 1);  // adaptive_ref_pic_marking_mode_flag
  }
  bits.Se(qp_delta);
  return bits;
}

std::vector<std::uint8_t> JoinSlice(const Bits& header, const std::vector<std::uint32_t>& engine_words,
                                    std::uint32_t engine_bits) {
  const std::size_t b = header.size();
  const std::size_t keep = b % 32;
  std::vector<std::uint32_t> words;
  for (std::size_t i = 0; i < b / 32; ++i) words.push_back(header.Word(i));
  const std::uint32_t low_mask = keep == 0 ? 0xFFFFFFFFu : (0xFFFFFFFFu >> keep);
  words.push_back((header.Word(b / 32) & ~low_mask) | (engine_words[0] & low_mask));
  const std::size_t payload_words = ((engine_bits + 32) >> 5) - 1;
  for (std::size_t i = 1; i <= payload_words && i < engine_words.size(); ++i) words.push_back(engine_words[i]);

  std::vector<std::uint8_t> raw;
  for (std::uint32_t word : words) {
    for (int s = 24; s >= 0; s -= 8) raw.push_back(static_cast<std::uint8_t>(word >> s));
  }
  // Start code and NAL header as they are; emulation prevention over the rest.
  std::vector<std::uint8_t> out(raw.begin(), raw.begin() + 5);
  int zeros = 0;
  for (std::size_t i = 5; i < raw.size(); ++i) {
    if (zeros >= 2 && raw[i] <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(raw[i]);
    zeros = raw[i] == 0 ? zeros + 1 : 0;
  }
  return out;
}

void Append(std::vector<std::uint8_t>& stream, const Bits& parameter_set) {
  stream.insert(stream.end(), parameter_set.bytes().begin(), parameter_set.bytes().end());
}

}  // namespace sim::tw5864::testing
