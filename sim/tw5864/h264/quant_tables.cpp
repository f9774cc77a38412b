/*
 * Builds the forward and dequantisation tables, either as the flat-matrix defaults or from words
 * written to the chip's table port. Standard() spreads a 6x3 per-class table over the 16 raster
 * positions of each row. ApplyQuantTableWrite turns one port word into one entry.
 * QuantTablesFromRegisterWords runs it over two 96-word sequences into a local copy, so the
 * caller's tables change only when every word is accepted.
 */
#include "sim/tw5864/h264/quant_tables.h"

namespace sim::tw5864::h264 {
namespace {

// Position class in a 4x4 block: 0 for (even, even), 1 for (odd, odd), 2 otherwise.
int PositionClass(size_t position) {
  // Position 6 is row 1, column 2, so odd row and even column give class 2; position 5 (row 1,
  // column 1) is class 1.
  const bool oddRow = (position / 4) % 2 == 1;
  const bool oddColumn = (position % 4) % 2 == 1;
  if (!oddRow && !oddColumn) {
    return 0;
  }
  return (oddRow && oddColumn) ? 1 : 2;
}

// Indexed by QP modulo 6 and then by position class.
constexpr uint16_t kForwardByClass[6][3] = {
    {13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
    {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559},
};
constexpr uint16_t kDequantByClass[6][3] = {
    {10, 16, 13}, {11, 18, 14}, {13, 20, 16}, {14, 23, 18}, {16, 25, 20}, {18, 29, 23},
};

}  // namespace

QuantTables QuantTables::Standard() {
  QuantTables tables;
  for (size_t row = 0; row < kRows; ++row) {
    for (size_t position = 0; position < kPositions; ++position) {
      const int cls = PositionClass(position);
      tables.forward[row][position] = kForwardByClass[row][cls];
      tables.dequant[row][position] = kDequantByClass[row][cls];
    }
  }
  return tables;
}

const char* ToString(QuantTableStatus status) {
  switch (status) {
    case QuantTableStatus::kOk:
      return "ok";
    case QuantTableStatus::kWrongCount:
      return "a quantisation table needs exactly 96 words";
    case QuantTableStatus::kIndexOutOfRange:
      return "quantisation table port index beyond 95";
    case QuantTableStatus::kZeroEntry:
      return "quantisation table entry is zero";
  }
  return "unknown quantisation table status";
}

QuantTableStatus ApplyQuantTableWrite(QuantTables& tables, size_t index, uint32_t value) {
  if (index >= QuantTables::kEntries) {
    return QuantTableStatus::kIndexOutOfRange;
  }
  // Only the low 15 bits form the entry, so a bare select bit (0x8000) yields 0 and is rejected.
  const auto entry = static_cast<uint16_t>(value & 0x7FFF);
  if (entry == 0) {
    return QuantTableStatus::kZeroEntry;
  }
  auto& table = (value & QuantTables::kDequantSelect) != 0 ? tables.dequant : tables.forward;
  // Index 37 lands in row 2 (37 / 16) at position 5 (37 % 16).
  table[index / QuantTables::kPositions][index % QuantTables::kPositions] = entry;
  return QuantTableStatus::kOk;
}

QuantTableStatus QuantTablesFromRegisterWords(std::span<const uint32_t> forwardWords,
                                              std::span<const uint32_t> dequantWords, QuantTables& out) {
  if (forwardWords.size() != QuantTables::kEntries || dequantWords.size() != QuantTables::kEntries) {
    return QuantTableStatus::kWrongCount;
  }
  QuantTables tables;
  for (size_t i = 0; i < QuantTables::kEntries; ++i) {
    // The sequence decides which table a word belongs to, so the select bit is forced here.
    const auto forwardStatus =
        ApplyQuantTableWrite(tables, i, forwardWords[i] & ~QuantTables::kDequantSelect);
    // Both words are applied before either status is checked, and a bad forward word is reported
    // ahead of a bad dequant word at the same index.
    const auto dequantStatus = ApplyQuantTableWrite(tables, i, dequantWords[i] | QuantTables::kDequantSelect);
    if (forwardStatus != QuantTableStatus::kOk) {
      return forwardStatus;
    }
    if (dequantStatus != QuantTableStatus::kOk) {
      return dequantStatus;
    }
  }
  out = tables;
  return QuantTableStatus::kOk;
}

}  // namespace sim::tw5864::h264
