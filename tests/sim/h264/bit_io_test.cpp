/*
 * Checks the H.264 bit writer and reader. Exp-Golomb codes are compared with textual bit patterns
 * built by BitString. Extreme values and a seeded random mix of fixed-width, ue and se fields are
 * written and then read back in the same order. Other tests cover the byte and word views of a
 * partly filled writer, trailing-bit alignment and reading past the end. Writer and reader share
 * one most-significant-bit-first order, which ByteAt, WordAt and the position counts expose.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sim/tw5864/h264/bit_reader.h"
#include "sim/tw5864/h264/bit_writer.h"

namespace sim::tw5864::h264 {
namespace {

// Walks BitCount bits most significant first within each byte: bit i is bit 7 - i % 8 of byte i /
// 8, so i = 10 reads bit 5 of byte 1.
std::string BitString(const BitWriter& writer) {
  std::string bits;
  for (size_t i = 0; i < writer.BitCount(); ++i) {
    bits += ((writer.ByteAt(i / 8) >> (7 - i % 8)) & 1) ? '1' : '0';
  }
  return bits;
}

struct GolombCase {
  int64_t value;
  bool isSigned;
  const char* code;
};

TEST(ExpGolomb, CodesMatchTheStandardTable) {
  const GolombCase cases[] = {
      {0, false, "1"},
      {1, false, "010"},
      {2, false, "011"},
      {3, false, "00100"},
      {6, false, "00111"},
      {7, false, "0001000"},
      {43, false, "00000101100"},
      {0, true, "1"},
      {1, true, "010"},
      {-1, true, "011"},
      {2, true, "00100"},
      {-2, true, "00101"},
      {-26, true, "00000110101"},
  };
  for (const auto& c : cases) {
    // The row index comes from pointer difference within the array, so a failure names its table
    // row.
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(cases)));
    BitWriter writer;
    if (c.isSigned) {
      writer.PutSe(static_cast<int32_t>(c.value));
    } else {
      writer.PutUe(static_cast<uint32_t>(c.value));
    }
    EXPECT_EQ(BitString(writer), c.code) << (c.isSigned ? "se " : "ue ") << c.value;
  }
}

TEST(ExpGolomb, ExtremeValuesRoundTrip) {
  BitWriter writer;
  writer.PutUe(0xFFFFFFFFu);
  writer.PutUe(0xFFFFu);
  writer.PutSe(INT32_MIN);
  writer.PutSe(INT32_MAX);
  // A ue code takes 2*floor(log2(v+1))+1 bits. 0xFFFFFFFF gives 2^32, so 65 bits, and 0xFFFF gives
  // 2^16, so 33 bits. se maps INT32_MIN to code number 2^32 (65 bits) and INT32_MAX to 2^32-3 (63
  // bits).
  EXPECT_EQ(writer.BitCount(), 65u + 33u + 65u + 63u);
  const auto bytes = writer.ToBytes();
  BitReader reader(bytes);
  EXPECT_EQ(reader.GetUe(), 0xFFFFFFFFu);
  EXPECT_EQ(reader.GetUe(), 0xFFFFu);
  EXPECT_EQ(reader.GetSe(), INT32_MIN);
  EXPECT_EQ(reader.GetSe(), INT32_MAX);
  EXPECT_FALSE(reader.Overrun());
}

TEST(BitWriter, MixedFieldsRoundTripAcrossWordBoundaries) {
  // The fixed seed makes the 5000-field sequence the same on every run, so a failure reproduces.
  std::mt19937 generator(5);
  struct Field {
    int kind;  // 0 u(n), 1 ue, 2 se
    uint32_t value;
    int count;
  };
  std::vector<Field> fields;
  BitWriter writer;
  for (int i = 0; i < 5000; ++i) {
    Field f{static_cast<int>(generator() % 3), static_cast<uint32_t>(generator()), 0};
    if (f.kind == 0) {
      f.count = static_cast<int>(generator() % 33);
      // A width of 32 needs its own mask because 1u << 32 is undefined.
      f.value &= f.count == 32 ? 0xFFFFFFFFu : ((1u << f.count) - 1);
      writer.PutBits(f.value, f.count);
    } else if (f.kind == 1) {
      // A random right shift of 0 to 31 spreads values over every code length. For se, an
      // unshifted value with its top bit set becomes negative after the cast.
      f.value >>= generator() % 32;
      writer.PutUe(f.value);
    } else {
      f.value >>= generator() % 32;
      writer.PutSe(static_cast<int32_t>(f.value));
    }
    fields.push_back(f);
  }
  const auto bytes = writer.ToBytes();
  BitReader reader(bytes);
  for (const auto& f : fields) {
    if (f.kind == 0) {
      ASSERT_EQ(reader.GetBits(f.count), f.value);
    } else if (f.kind == 1) {
      ASSERT_EQ(reader.GetUe(), f.value);
    } else {
      ASSERT_EQ(reader.GetSe(), static_cast<int32_t>(f.value));
    }
  }
  // Equal positions show the reader consumed exactly the bits written, none skipped or left over.
  EXPECT_EQ(reader.Position(), writer.BitCount());
  EXPECT_FALSE(reader.Overrun());
}

TEST(BitWriter, ByteAndWordAccessSeePendingBitsZeroPadded) {
  BitWriter writer;
  writer.PutBits(0, 17);  // room left for the last bits of a slice header
  writer.PutBits(0x5, 3);
  EXPECT_EQ(writer.BitCount(), 20u);
  EXPECT_EQ(writer.ByteCount(), 3u);
  // The three bits 101 sit at bits 17 to 19, which is 0x5 << 12 in word 0. ByteCount rounds 20
  // bits up to 3, and a byte past the pending bits reads as 0.
  EXPECT_EQ(writer.WordAt(0), 0x00005000u);
  EXPECT_EQ(writer.ByteAt(2), 0x50);
  EXPECT_EQ(writer.ByteAt(3), 0x00);
  writer.PutBits(0xABCDEF12, 32);
  // The first 12 bits of the new field (ABC) complete word 0, and the remaining 20 (DEF12) start
  // word 1, zero-padded.
  EXPECT_EQ(writer.WordAt(0), 0x00005ABCu);
  EXPECT_EQ(writer.WordAt(1), 0xDEF12000u);
  EXPECT_EQ(writer.ToBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x5A, 0xBC, 0xDE, 0xF1, 0x20}));
}

// Trailing bits are a 1 and then zeros up to the byte boundary. An already aligned writer still
// gains a whole 0x80 byte, and the 2 bits 11 become 11 1 00000, which is 0xE0.
TEST(BitWriter, TrailingBitsPutStopBitThenAlign) {
  BitWriter aligned;
  aligned.PutBits(0xFF, 8);
  aligned.PutTrailingBits();
  EXPECT_EQ(aligned.ToBytes(), (std::vector<uint8_t>{0xFF, 0x80}));

  BitWriter partial;
  partial.PutBits(0x3, 2);
  partial.PutTrailingBits();
  EXPECT_TRUE(partial.IsByteAligned());
  EXPECT_EQ(partial.ToBytes(), (std::vector<uint8_t>{0xE0}));
}

TEST(BitReader, ReadingPastTheEndReportsOverrun) {
  const std::vector<uint8_t> bytes{0x00};
  BitReader reader(bytes);
  // A single zero byte holds 8 leading zeros and no stop bit, so the read runs off the end,
  // returns 0 and sets the overrun flag.
  EXPECT_EQ(reader.GetUe(), 0u);
  EXPECT_TRUE(reader.Overrun());
}

}  // namespace
}  // namespace sim::tw5864::h264
