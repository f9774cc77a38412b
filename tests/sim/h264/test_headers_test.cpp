/*
 * Pins the driver-style header writers to exact bytes and bit counts, and checks emulation
 * prevention on a NAL that holds both escapable patterns in a row.
 */
#include "tests/sim/h264/test_headers.h"

#include <gtest/gtest.h>

#include <vector>

namespace sim::tw5864::h264::testing {
namespace {

TEST(DriverHeaders, SequenceParameterSetFor704x480) {
  BitWriter sps;
  WriteSequenceParameterSet(sps, 704, 480);
  // 112 bits is exactly the 14 bytes listed, so the SPS ends byte-aligned.
  EXPECT_EQ(sps.BitCount(), 112u);
  EXPECT_EQ(sps.ToBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x27, 0x42, 0x00, 0x1E, 0x8C, 0x8C,
                                                 0x40, 0x58, 0x1E, 0x88}));
}

TEST(DriverHeaders, PictureParameterSetForQp26) {
  BitWriter pps;
  WritePictureParameterSet(pps, 26);
  EXPECT_EQ(pps.ToBytes(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x28, 0xCE, 0x38, 0x80}));
}

TEST(DriverHeaders, SliceHeaderLengths) {
  BitWriter idr;
  WriteSliceHeader(idr, 0, 0, false, true);
  // IDR: 40 + ue(0) 1 + ue(2) 3 + ue(0) 1 + 15 + ue(1) 3 + 15 + 2 flags + se(0) 1 = 81. P: 40 + 1
  // + 1 + 1 + 15 + 15 + 2 + 1 + 1 = 77.
  EXPECT_EQ(idr.BitCount(), 81u);
  BitWriter p;
  WriteSliceHeader(p, 1, 0, true, false);
  EXPECT_EQ(p.BitCount(), 77u);
  // Byte 4 is the NAL header that follows the start code.
  EXPECT_EQ(p.ByteAt(4), 0x21);
  EXPECT_EQ(idr.ByteAt(4), 0x25);
}

TEST(EmulationPrevention, EscapesEveryStartCodePrefixAfterTheStartCode) {
  const std::vector<uint8_t> nal{0x00, 0x00, 0x00, 0x01, 0x21, 0x00, 0x00,
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x04};
  // 00 00 00 becomes 00 00 03 00; that 00 and the next form a new pair before 01, giving 03 01;
  // the closing 00 00 04 stays as it is because 04 is above 3.
  EXPECT_EQ(InsertEmulationPrevention(nal),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01, 0x21, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01,
                                  0x00, 0x00, 0x04}));
}

}  // namespace
}  // namespace sim::tw5864::h264::testing
