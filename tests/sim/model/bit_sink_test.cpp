// The engine's output bit string holds every field where a plain bit writer puts it: fields of every
// length (0..32) at every bit offset, values with bits above the field's length, and Exp-Golomb codes.

#include <gtest/gtest.h>

#include <random>

#include "sim/tw5864/h264/bit_writer.h"
#include "sim/tw5864/model/bit_sink.h"

namespace sim::tw5864 {
namespace {

TEST(BitSink, FieldsLandWhereTheBitWriterPutsThem) {
  std::mt19937 random(21);
  BitSink sink;
  h264::BitWriter expected;
  for (int field = 0; field < 5000; ++field) {
    const auto value = static_cast<std::uint32_t>(random());
    switch (random() % 4) {
      case 0:
      case 1: {
        const int count = static_cast<int>(random() % 33);
        sink.PutBits(value, count);
        expected.PutBits(value, count);
        break;
      }
      case 2:
        sink.PutUe(value % 5000);
        expected.PutUe(value % 5000);
        break;
      default:
        sink.PutSe(static_cast<std::int32_t>(value));
        expected.PutSe(static_cast<std::int32_t>(value));
        break;
    }
    ASSERT_EQ(sink.BitCount(), expected.BitCount()) << "field " << field;
  }
  sink.PutTrailingBits();
  expected.PutTrailingBits();
  ASSERT_EQ(sink.BitCount(), expected.BitCount());
  for (std::size_t word = 0; word < sink.WordCount(); ++word) {
    ASSERT_EQ(sink.Word(word), expected.WordAt(word)) << "word " << word;
  }
}

}  // namespace
}  // namespace sim::tw5864
