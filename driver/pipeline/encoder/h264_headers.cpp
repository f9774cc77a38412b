/*
 * Builds the H.264 headers one syntax element at a time with the shared bit writer, in the order
 * the standard lists them. Each function starts a fresh writer at Buffer[0] and returns its bit
 * count. The parameter sets end byte-aligned. The slice header stops mid-byte. The picture
 * parameter set carries the given QP as pic_init_qp_minus26, and slices code their QP relative to
 * it.
 */
#include "driver/pipeline/encoder/h264_headers.h"

#include "driver/pipeline/encoder/h264_bit_writer.h"

namespace {

constexpr UCHAR kSequenceParameterSetNal = 0x27;  // nal_ref_idc 1, type 7
constexpr UCHAR kPictureParameterSetNal = 0x28;   // nal_ref_idc 1, type 8
constexpr UCHAR kIdrSliceNal = 0x25;              // nal_ref_idc 1, type 5
constexpr UCHAR kSliceNal = 0x21;                 // nal_ref_idc 1, type 1
constexpr ULONG kBaselineProfile = 66;
constexpr ULONG kLevel30 = 30;
constexpr ULONG kLog2MaxFrameNumMinus4 = 11;     // frame_num is 15 bits
constexpr ULONG kLog2MaxOrderCountMinus4 = 11;   // pic_order_cnt_lsb is 15 bits
constexpr ULONG kFrameNumBits = kLog2MaxFrameNumMinus4 + 4;
constexpr ULONG kOrderCountBits = kLog2MaxOrderCountMinus4 + 4;
constexpr ULONG kSliceTypeP = 0;
constexpr ULONG kSliceTypeI = 2;

// Pictures are whole macroblocks, at least one.
ULONG MacroblocksMinusOne(ULONG Pixels) { return Pixels >= 32 ? Pixels / 16 - 1 : 0; }

}  // namespace

// Worked size for 720 x 480: 40 bits of start code and header, 24 of profile, flags and level, 19
// for the five ue fields, the gaps flag, 11 and 9 bits for the sizes (44 and 29), four flags and
// the stop bit make 109, padded to 112 bits (14 bytes).
ULONG TW5864_WriteSequenceParameterSet(PUCHAR Buffer, ULONG Width, ULONG Height) {
  H264BitWriter Writer = {Buffer, 0};
  PutNalStart(Writer, kSequenceParameterSetNal);
  PutBits(Writer, kBaselineProfile, 8);
  PutBits(Writer, 0, 8);  // constraint flags
  PutBits(Writer, kLevel30, 8);
  PutUnsignedGolomb(Writer, 0);  // seq_parameter_set_id
  // ue(11) is seven bits: code number 12 (1100) after three zeros.
  PutUnsignedGolomb(Writer, kLog2MaxFrameNumMinus4);
  PutUnsignedGolomb(Writer, 0);  // pic_order_cnt_type
  PutUnsignedGolomb(Writer, kLog2MaxOrderCountMinus4);
  PutUnsignedGolomb(Writer, 1);  // max_num_ref_frames
  PutBits(Writer, 0, 1);         // gaps_in_frame_num_value_allowed_flag
  // Division truncates, so 720 gives 44 and 700 gives 42; anything under 32 pixels codes as one
  // macroblock.
  PutUnsignedGolomb(Writer, MacroblocksMinusOne(Width));
  PutUnsignedGolomb(Writer, MacroblocksMinusOne(Height));
  PutBits(Writer, 1, 1);  // frame_mbs_only_flag
  PutBits(Writer, 0, 1);  // direct_8x8_inference_flag
  PutBits(Writer, 0, 1);  // frame_cropping_flag
  PutBits(Writer, 0, 1);  // vui_parameters_present_flag
  PutTrailingBits(Writer);
  return Writer.Bits;
}

ULONG TW5864_WritePictureParameterSet(PUCHAR Buffer, ULONG Qp) {
  // Qp 28 gives +2, coded as code number 3 (00100); Qp 24 gives -2, code number 4 (00101).
  const LONG QpMinus26 = static_cast<LONG>(Qp) - 26;
  H264BitWriter Writer = {Buffer, 0};
  PutNalStart(Writer, kPictureParameterSetNal);
  PutUnsignedGolomb(Writer, 0);  // pic_parameter_set_id
  PutUnsignedGolomb(Writer, 0);  // seq_parameter_set_id
  PutBits(Writer, 0, 1);         // entropy_coding_mode_flag: CAVLC
  PutBits(Writer, 0, 1);         // bottom_field_pic_order_in_frame_present_flag
  PutUnsignedGolomb(Writer, 0);  // num_slice_groups_minus1
  PutUnsignedGolomb(Writer, 0);  // num_ref_idx_l0_default_active_minus1
  PutUnsignedGolomb(Writer, 0);  // num_ref_idx_l1_default_active_minus1
  PutBits(Writer, 0, 1);         // weighted_pred_flag
  PutBits(Writer, 0, 2);         // weighted_bipred_idc
  PutSignedGolomb(Writer, QpMinus26);  // pic_init_qp_minus26
  PutSignedGolomb(Writer, QpMinus26);  // pic_init_qs_minus26
  PutSignedGolomb(Writer, 0);          // chroma_qp_index_offset
  PutBits(Writer, 0, 1);               // deblocking_filter_control_present_flag
  PutBits(Writer, 0, 1);               // constrained_intra_pred_flag
  PutBits(Writer, 0, 1);               // redundant_pic_cnt_present_flag
  PutTrailingBits(Writer);
  return Writer.Bits;
}

ULONG TW5864_WriteSliceHeader(PUCHAR Buffer, ULONG FrameNumber, ULONG OrderCount, LONG QpDelta, BOOLEAN PSlice,
                              BOOLEAN Idr) {
  H264BitWriter Writer = {Buffer, 0};
  PutNalStart(Writer, Idr ? kIdrSliceNal : kSliceNal);
  PutUnsignedGolomb(Writer, 0);  // first_mb_in_slice
  PutUnsignedGolomb(Writer, PSlice ? kSliceTypeP : kSliceTypeI);
  PutUnsignedGolomb(Writer, 0);  // pic_parameter_set_id
  // PutBits keeps only the low 15 bits, so FrameNumber and OrderCount wrap at 32768.
  PutBits(Writer, FrameNumber, kFrameNumBits);
  if (Idr) PutUnsignedGolomb(Writer, 1);  // idr_pic_id
  PutBits(Writer, OrderCount, kOrderCountBits);
  // Only P slices carry the override and list-modification flags.
  if (PSlice) {
    PutBits(Writer, 0, 1);  // num_ref_idx_active_override_flag
    PutBits(Writer, 0, 1);  // ref_pic_list_modification_flag_l0
  }
  // Both slice NAL types have nal_ref_idc 1, so every slice carries dec_ref_pic_marking: the IDR
  // form's two flags, otherwise the single sliding-window flag.
  if (Idr) {
    PutBits(Writer, 0, 1);  // no_output_of_prior_pics_flag
    PutBits(Writer, 0, 1);  // long_term_reference_flag
  } else {
    PutBits(Writer, 0, 1);  // adaptive_ref_pic_marking_mode_flag
  }
  // Relative to the parameter set's initial QP; 0 keeps it.
  PutSignedGolomb(Writer, QpDelta);  // slice_qp_delta
  return Writer.Bits;
}
