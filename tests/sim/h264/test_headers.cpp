/*
 * Writes the parameter sets and slice headers, each as start code, NAL header byte and Exp-Golomb
 * fields through BitWriter, and escapes the finished bytes with the shared emulation-prevention
 * helper. For each picture the calls run in order: WriteTestHeaders, then slice data appended to
 * the same writer, then AppendSliceNal. The SPS fixes 15-bit frame_num and POC lsb fields, and the
 * slice header writes them at that width. The PPS carries the IDR QP, and each slice codes its QP
 * relative to it.
 */
#include "tests/sim/h264/test_headers.h"

#include "tests/support/h264_emulation_prevention.h"

namespace sim::tw5864::h264::testing {
namespace {

// In the byte, the low five bits hold the NAL type and bits 6..5 hold nal_ref_idc; for example
// 0x27 = 0x20 | 7.
constexpr uint8_t kSpsNalHeader = 0x27;       // nal_ref_idc 1, type 7
constexpr uint8_t kPpsNalHeader = 0x28;       // nal_ref_idc 1, type 8
constexpr uint8_t kIdrSliceNalHeader = 0x25;  // nal_ref_idc 1, type 5
constexpr uint8_t kSliceNalHeader = 0x21;     // nal_ref_idc 1, type 1

// 40 bits in all: the 32-bit start code, then the header byte.
void WriteStartCode(BitWriter& out, uint8_t nalHeader) {
  out.PutBits(0x00000001, 32);
  out.PutBits(nalHeader, 8);
}

}  // namespace

void WriteSequenceParameterSet(BitWriter& out, int width, int height) {
  WriteStartCode(out, kSpsNalHeader);
  out.PutBits(66, 8);  // profile_idc: Baseline
  out.PutBits(0, 8);   // constraint flags
  out.PutBits(30, 8);  // level_idc 3.0
  out.PutUe(0);        // seq_parameter_set_id
  // 11 + 4 = 15 bits, the width WriteSliceHeader uses for frame_num.
  out.PutUe(11);       // log2_max_frame_num_minus4
  out.PutUe(0);        // pic_order_cnt_type
  out.PutUe(11);       // log2_max_pic_order_cnt_lsb_minus4
  out.PutUe(1);        // max_num_ref_frames
  out.PutBit(false);   // gaps_in_frame_num_value_allowed_flag
  // Width in macroblocks minus one: 704 gives 43, and 480 gives 29 below. Partial macroblocks are
  // dropped.
  out.PutUe(static_cast<uint32_t>(width / 16 - 1));
  out.PutUe(static_cast<uint32_t>(height / 16 - 1));
  out.PutBit(true);   // frame_mbs_only_flag
  out.PutBit(false);  // direct_8x8_inference_flag
  out.PutBit(false);  // frame_cropping_flag
  out.PutBit(false);  // vui_parameters_present_flag
  out.PutTrailingBits();
}

void WritePictureParameterSet(BitWriter& out, int qp) {
  WriteStartCode(out, kPpsNalHeader);
  out.PutUe(0);        // pic_parameter_set_id
  out.PutUe(0);        // seq_parameter_set_id
  out.PutBit(false);   // entropy_coding_mode_flag: CAVLC
  out.PutBit(false);   // bottom_field_pic_order_in_frame_present_flag
  out.PutUe(0);        // num_slice_groups_minus1
  out.PutUe(0);        // num_ref_idx_l0_default_active_minus1
  out.PutUe(0);        // num_ref_idx_l1_default_active_minus1
  out.PutBit(false);   // weighted_pred_flag
  out.PutBits(0, 2);   // weighted_bipred_idc
  // QP 26 codes as se(0); a slice QP is then a delta from this value.
  out.PutSe(qp - 26);  // pic_init_qp_minus26
  out.PutSe(qp - 26);  // pic_init_qs_minus26
  out.PutSe(0);        // chroma_qp_index_offset
  // With this flag clear, the slice header carries no deblocking fields and the filter runs with
  // its defaults.
  out.PutBit(false);   // deblocking_filter_control_present_flag
  out.PutBit(false);   // constrained_intra_pred_flag
  out.PutBit(false);   // redundant_pic_cnt_present_flag
  out.PutTrailingBits();
}

void WriteSliceHeader(BitWriter& out, int frameNumber, int qpDelta, bool pSlice, bool idr) {
  WriteStartCode(out, idr ? kIdrSliceNalHeader : kSliceNalHeader);
  out.PutUe(0);               // first_mb_in_slice
  out.PutUe(pSlice ? 0 : 2);  // slice_type P or I
  out.PutUe(0);               // pic_parameter_set_id
  // 15 bits, matching log2_max_frame_num_minus4 = 11.
  out.PutBits(static_cast<uint32_t>(frameNumber), 15);
  if (idr) {
    out.PutUe(1);  // idr_pic_id
  }
  // 15 bits, matching log2_max_pic_order_cnt_lsb_minus4 = 11.
  out.PutBits(static_cast<uint32_t>(2 * frameNumber), 15);  // pic_order_cnt_lsb
  if (pSlice) {
    // P slices keep the single reference index the PPS sets as default.
    out.PutBit(false);  // num_ref_idx_active_override_flag
    out.PutBit(false);  // ref_pic_list_modification_flag_l0
  }
  // dec_ref_pic_marking is present because every header here has nal_ref_idc 1.
  if (idr) {
    out.PutBit(false);  // no_output_of_prior_pics_flag
    out.PutBit(false);  // long_term_reference_flag
  } else {
    out.PutBit(false);  // adaptive_ref_pic_marking_mode_flag
  }
  // The header stops mid-byte with no trailing bits, so slice data can follow in the same writer.
  out.PutSe(qpDelta);  // slice_qp_delta
}

std::vector<uint8_t> InsertEmulationPrevention(std::span<const uint8_t> nalWithStartCode) {
  // The 00 00 00 01 start code is passed over, not escaped.
  constexpr size_t kStartCodeLength = 4;
  return testing_support::InsertEmulationPrevention(nalWithStartCode, kStartCodeLength);
}

void WriteTestHeaders(const PictureHeader& header, std::vector<uint8_t>& stream, BitWriter& slice) {
  if (header.idr) {
    // Each parameter set gets its own writer, so each carries its own start code and is escaped
    // separately.
    for (int which = 0; which < 2; ++which) {
      BitWriter parameterSet;
      if (which == 0) {
        WriteSequenceParameterSet(parameterSet, header.width, header.height);
      } else {
        WritePictureParameterSet(parameterSet, header.idrQp);
      }
      const auto bytes = InsertEmulationPrevention(parameterSet.ToBytes());
      stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
  }
  slice.Clear();
  // Later P pictures keep using the PPS written at the IDR, so idrQp must stay the same until the
  // next IDR.
  WriteSliceHeader(slice, header.frameNumber, header.qp - header.idrQp, !header.idr, header.idr);
}

void AppendSliceNal(const BitWriter& slice, std::vector<uint8_t>& stream) {
  const auto bytes = InsertEmulationPrevention(slice.ToBytes());
  stream.insert(stream.end(), bytes.begin(), bytes.end());
}

}  // namespace sim::tw5864::h264::testing
