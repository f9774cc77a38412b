#pragma once

// The preview engine. At every frame boundary of the board's video timing it takes, for each
// input the schedule names for that frame and 0xC004 enables, the source picture at the
// programmed size and writes it by DMA as one luma plane followed by interleaved Cb/Cr (4:2:0)
// into the input's two buffers in turn (0x18100 + 8k first, 0x18104 + 8k second), then sets the
// input's completion bit and its buffer bit (set: the first buffer was filled), which raises
// status 0x10. 0xC000 follows 0xC004 a few reads after each write.
//
// Size of input k: 0xC008 bit k clear is full width (704, or 720 when the size bits of 0x18044
// for inputs 0-3 say so); set is half width (352), or quarter width (176) when only the lower
// of the input's two scale bits (0xC020 / 0xC024) is set. Lines: full-width pictures are
// frames (480 or 576 lines), narrower ones one field (240 or 288); 576/288 when 0xC014 holds the
// 625-line value 0x318, otherwise 480/240. DMA runs for inputs 4g..4g+3 while bit g of 0x18040
// is set.

#include <array>
#include <cstdint>
#include <vector>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/settling.h"

namespace sim::tw5864 {

struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

class PreviewEngine {
 public:
  static constexpr std::uint32_t k625LineValue = 0x318;

  explicit PreviewEngine(CardContext& context) : context_(context) {}

  void OnFrame(std::int64_t frame, SimTime when);
  std::uint32_t ReadStatus();
  void OnEnableWritten(std::uint32_t old_value, std::uint32_t value);
  void OnOverflowAcknowledged() { overflow_ = false; }

  PictureSize SizeOf(int input) const;

 private:
  CardContext& context_;
  std::array<bool, 16> next_is_first_ = [] {
    std::array<bool, 16> first{};
    first.fill(true);
    return first;
  }();
  std::uint32_t status_ = 0;
  SettlingBit status_settle_;
  bool overflow_ = false;
  std::vector<std::uint8_t> picture_;
};

}  // namespace sim::tw5864
