/*
 * Checks the standard quantisation tables against known entries, and checks the two ways a driver
 * loads them: one port write at a time, or two lists of register words. Entry i of the 96 sits in
 * row i / 16 and column i % 16. Writes with 0x8000 set land in the dequant table and the rest in
 * the forward table. A bad index, a zero entry or a wrong word count is reported through
 * QuantTableStatus and leaves the tables unchanged.
 */
#include "sim/tw5864/h264/quant_tables.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim::tw5864::h264 {
namespace {

TEST(QuantTables, StandardRowsInRegisterOrder) {
  const QuantTables standard = QuantTables::Standard();
  // The first six entries of row 0 are compared, then the last entry of row 5.
  const std::vector<uint16_t> forwardRow0(standard.forward[0].begin(), standard.forward[0].begin() + 6);
  const std::vector<uint16_t> dequantRow0(standard.dequant[0].begin(), standard.dequant[0].begin() + 6);
  EXPECT_EQ(forwardRow0, (std::vector<uint16_t>{13107, 8066, 13107, 8066, 8066, 5243}));
  EXPECT_EQ(dequantRow0, (std::vector<uint16_t>{10, 13, 10, 13, 13, 16}));
  EXPECT_EQ(standard.forward[5][15], 2893);
  EXPECT_EQ(standard.dequant[5][15], 29);
}

// The driver writes 96 multipliers and then 96 scales ORed with 0x8000 through the same port.
TEST(QuantTables, PortWritesInDriverOrderRebuildTheTables) {
  const QuantTables standard = QuantTables::Standard();
  QuantTables port;
  // The forward values are written first, unmarked. The dequant values follow with 0x8000 set.
  for (size_t i = 0; i < QuantTables::kEntries; ++i) {
    ASSERT_EQ(ApplyQuantTableWrite(port, i, standard.forward[i / 16][i % 16]), QuantTableStatus::kOk);
  }
  for (size_t i = 0; i < QuantTables::kEntries; ++i) {
    ASSERT_EQ(ApplyQuantTableWrite(port, i, 0x8000u | standard.dequant[i / 16][i % 16]),
              QuantTableStatus::kOk);
  }
  EXPECT_EQ(port, standard);

  std::vector<uint32_t> forwardWords;
  std::vector<uint32_t> dequantWords;
  for (size_t i = 0; i < QuantTables::kEntries; ++i) {
    forwardWords.push_back(standard.forward[i / 16][i % 16]);
    dequantWords.push_back(0x8000u | standard.dequant[i / 16][i % 16]);
  }
  QuantTables fromWords;
  // The list form must give the same tables as the port writes.
  ASSERT_EQ(QuantTablesFromRegisterWords(forwardWords, dequantWords, fromWords), QuantTableStatus::kOk);
  EXPECT_EQ(fromWords, standard);
}

TEST(QuantTables, BadInputIsRejectedAndLeavesTablesAlone) {
  const QuantTables standard = QuantTables::Standard();
  QuantTables tables = standard;
  // Index 96 is one past the last of the 96 entries.
  EXPECT_EQ(ApplyQuantTableWrite(tables, 96, 1), QuantTableStatus::kIndexOutOfRange);
  // 0x8000 alone is a dequant write whose value is zero.
  EXPECT_EQ(ApplyQuantTableWrite(tables, 3, 0x8000), QuantTableStatus::kZeroEntry);
  const std::vector<uint32_t> shortList(95, 1);
  const std::vector<uint32_t> full(96, 1);
  std::vector<uint32_t> withZero(96, 1);
  withZero[40] = 0;
  // A list of 95 words is one short of the 96 required.
  EXPECT_EQ(QuantTablesFromRegisterWords(shortList, full, tables), QuantTableStatus::kWrongCount);
  EXPECT_EQ(QuantTablesFromRegisterWords(full, withZero, tables), QuantTableStatus::kZeroEntry);
  // After all four rejections, the tables are still exactly the standard ones.
  EXPECT_EQ(tables, standard);
}

}  // namespace
}  // namespace sim::tw5864::h264
