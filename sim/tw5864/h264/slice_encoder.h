#pragma once

#include <cstddef>

#include "sim/tw5864/h264/bit_writer.h"
#include "sim/tw5864/h264/picture.h"
#include "sim/tw5864/h264/quant_tables.h"
#include "sim/tw5864/h264/reference_state.h"

namespace sim::tw5864::h264 {

enum class SliceType {
  kIdr,  // I slice of an IDR picture: every macroblock Intra16x16
  kP,    // P slice predicting from ReferenceState with motion vector 0 only
};

struct EncodeParams {
  SliceType type = SliceType::kIdr;
  int qp = 26;  // slice QP = pic_init_qp + slice_qp_delta, 0..51
  // Forward multipliers quantise, dequantisation scales reconstruct. A decoder always uses the
  // standard tables, so only those keep the reconstruction equal to the decoder's.
  QuantTables tables = QuantTables::Standard();
  // Lets a P slice code a macroblock as Intra16x16 where the picture changed too much.
  bool intraInPSlices = true;
};

enum class EncodeStatus {
  kOk,
  kInvalidPicture,     // size not a positive multiple of 16 (at most 2048), missing plane, short stride
  kInvalidQp,          // outside 0..51
  kNoReference,        // P slice without a previous picture
  kReferenceMismatch,  // P slice whose size differs from the reference
};
const char* ToString(EncodeStatus status);

struct EncodeResult {
  EncodeStatus status = EncodeStatus::kOk;
  size_t bits = 0;  // appended to the writer, trailing bits included
  int intraMacroblocks = 0;
  int interMacroblocks = 0;
  int skippedMacroblocks = 0;
};

// Appends slice_data() of one slice covering the whole picture (first_mb_in_slice 0), CAVLC,
// continuing at the writer's current bit (the end of the slice header), followed by
// rbsp_slice_trailing_bits(): the stop bit and zeros to the byte boundary. The hardware engine
// writes that stop bit itself, so its output is a complete slice NAL payload after the header.
// On success `ref` holds the deblocked reconstruction, which the next P slice predicts from; on
// any error nothing is written and `ref` is unchanged.
// The reconstruction is written over the reference as the macroblocks are coded (each one
// predicts only from its own position there), so no picture is copied.
EncodeResult EncodeSliceData(const Picture& source, const EncodeParams& params, ReferenceState& ref,
                             BitWriter& out);

// The same, predicting from `reference` and leaving the reconstruction in `reconstruction`, for an
// engine that keeps several reference pictures; the two may be one state (encoding in place). On
// any error nothing is written and `reconstruction` is unchanged.
EncodeResult EncodeSliceData(const Picture& source, const EncodeParams& params, const ReferenceState& reference,
                             ReferenceState& reconstruction, BitWriter& out);

}  // namespace sim::tw5864::h264
