#pragma once

// The H.264 engine. Writing 0x8000 to 0x000C starts it on the picture the registers describe:
// input 0x002C bits 0-2, ring slot 0x021C bits 12-13 (which it records as the input's consumed
// slot), size 0x0218 in macroblocks, QP and header bit offset O from 0x1000, reconstruction and
// reference buffers from 0x0210, 0x020C bit 7 for a P picture (otherwise IDR). After a latency
// proportional to the macroblock count it writes its output at the start of the common buffer
// (0x18080) as big-endian 32-bit words, the first O bits of word 0 left zero for the driver's
// slice header, sets 0x1004 to the length in bits from the start of word 0 up to and including
// the stop bit, and raises status 0x02. The words written cover (0x1004 + 32) / 32 words, the
// count the driver copies, zero past the stop bit.
// Before encoding, the picture gets the OSD lines of its input and stream (osd_overlay.h): the
// main stream's when the reconstruction buffer is 0/1, the secondary's when it is 2/3.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/tw5864/model/bit_sink.h"
#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/ddr.h"
#include "sim/tw5864/model/encoder_input_engine.h"
#include "sim/tw5864/h264/slice_data_encoder.h"

namespace sim::tw5864 {

class H264Engine {
 public:
  static constexpr std::uint32_t kStartBit = 0x8000;
  static constexpr int kMacroblocks704x480 = 44 * 30;

  H264Engine(CardContext& context, EncoderInputEngine& input_engine, const Ddr& ddr);

  void OnStartWritten(std::uint32_t old_value, std::uint32_t value);
  void SetEncoder(std::unique_ptr<SliceDataEncoder> encoder) { encoder_ = std::move(encoder); }
  bool busy() const { return busy_; }

 private:
  SliceJob JobFromRegisters() const;
  void CheckReference(const SliceJob& job);
  void OverlayOsd(const SliceJob& job, int width, int height);
  void Complete(SimTime when);

  CardContext& context_;
  EncoderInputEngine& input_engine_;
  const Ddr& ddr_;
  std::unique_ptr<SliceDataEncoder> encoder_;
  bool busy_ = false;
  bool stalled_ = false;
  Clock::EventId completion_ = 0;
  BitSink output_;
  std::vector<std::uint8_t> picture_;
  std::vector<std::uint8_t> dma_;
  // Size in macroblocks of the picture each reference buffer holds, 0 when empty.
  std::array<std::array<int, 4>, 8> reference_sizes_{};
};

}  // namespace sim::tw5864
