#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sim::tw5864::h264 {

// The quantisation tables in the layout of the chip's table port (registers 0x0800-0x097C): six
// rows, one per QP modulo 6, each holding the 16 positions of a 4x4 block in raster order. The
// port takes both tables through the same 96 registers: a word with bit 15 clear loads the forward
// multiplier of that position, a word with bit 15 set loads the dequantisation scale (low 15 bits).
struct QuantTables {
  static constexpr size_t kRows = 6;
  static constexpr size_t kPositions = 16;
  static constexpr size_t kEntries = kRows * kPositions;  // 96 registers
  static constexpr uint32_t kDequantSelect = 0x8000;

  using Table = std::array<std::array<uint16_t, kPositions>, kRows>;
  Table forward{};  // quantisation multipliers (13107, 8066, ... for row 0)
  Table dequant{};  // reconstruction scales (10, 13, ... for row 0)

  // The H.264 tables for flat scaling matrices, which is what a decoder applies.
  static QuantTables Standard();

  bool operator==(const QuantTables&) const = default;
};

enum class QuantTableStatus { kOk, kWrongCount, kIndexOutOfRange, kZeroEntry };
const char* ToString(QuantTableStatus status);

// Builds the tables from the two 96-word sequences the driver writes: forward multipliers first,
// then dequantisation scales (with or without the select bit). A zero entry is rejected because a
// zero forward multiplier or scale would silently discard every coefficient at that position.
QuantTableStatus QuantTablesFromRegisterWords(std::span<const uint32_t> forwardWords,
                                              std::span<const uint32_t> dequantWords, QuantTables& out);

// One register write to the port: index = (offset - 0x0800) / 4.
QuantTableStatus ApplyQuantTableWrite(QuantTables& tables, size_t index, uint32_t value);

}  // namespace sim::tw5864::h264
