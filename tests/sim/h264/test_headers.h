#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/tw5864/h264/bit_writer.h"

namespace sim::tw5864::h264::testing {

// The parameter sets and slice header exactly as the driver writes them in front of the engine's
// slice data (Baseline, level 3.0, 15-bit frame_num and POC lsb, CAVLC, deblocking on). Each writer
// starts with the start code 00 00 00 01; the parameter sets end with their trailing bits, the
// slice header ends mid-byte where the slice data continues.
void WriteSequenceParameterSet(BitWriter& out, int width, int height);
void WritePictureParameterSet(BitWriter& out, int qp);
void WriteSliceHeader(BitWriter& out, int frameNumber, int qpDelta, bool pSlice, bool idr);

// 00 00 0x (x <= 3) becomes 00 00 03 0x, over everything after the leading start code.
std::vector<uint8_t> InsertEmulationPrevention(std::span<const uint8_t> nalWithStartCode);

struct PictureHeader {
  int width = 0;
  int height = 0;
  int frameNumber = 0;  // index in the GOP; pic_order_cnt_lsb is twice this
  bool idr = true;
  int idrQp = 26;  // pic_init_qp of the picture parameter set
  int qp = 26;     // slice QP
};

// Starts one access unit: an IDR picture's SPS and PPS NAL units (emulation prevention applied) go
// to `stream`; `slice` receives the start code and slice header, ready for EncodeSliceData.
void WriteTestHeaders(const PictureHeader& header, std::vector<uint8_t>& stream, BitWriter& slice);
// Appends the finished slice NAL unit (slice data and trailing bits included) to `stream`.
void AppendSliceNal(const BitWriter& slice, std::vector<uint8_t>& stream);

}  // namespace sim::tw5864::h264::testing
