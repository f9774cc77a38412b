// The driver's own H.264 headers, byte for byte and bit for bit.
#include "driver/pipeline/encoder/h264_headers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Rounds the bit count up to whole bytes, so 112 bits compares 14 bytes and 81 bits would compare
// 11.
std::vector<UCHAR> Bytes(const UCHAR* buffer, ULONG bits) { return std::vector<UCHAR>(buffer, buffer + (bits + 7) / 8); }

// The writer returns the header's length in bits; 112 bits is exactly 14 bytes, so the comparison
// covers the whole header from the four-byte start code 0,0,0,1 onwards.
TEST(H264HeadersTest, SequenceParameterSetFor704x480) {
  UCHAR buffer[kMaxSequenceParameterSetBytes];
  const ULONG bits = TW5864_WriteSequenceParameterSet(buffer, 704, 480);
  EXPECT_EQ(bits, 112u);
  EXPECT_EQ(Bytes(buffer, bits), (std::vector<UCHAR>{0, 0, 0, 1, 0x27, 0x42, 0x00, 0x1E, 0x8C, 0x8C, 0x40, 0x58,
                                                     0x1E, 0x88}));
}

// 64 bits is exactly 8 bytes, so every byte of the picture parameter set for QP 26 is checked.
TEST(H264HeadersTest, PictureParameterSetForQp26) {
  UCHAR buffer[kMaxPictureParameterSetBytes];
  const ULONG bits = TW5864_WritePictureParameterSet(buffer, 26);
  EXPECT_EQ(bits, 64u);
  EXPECT_EQ(Bytes(buffer, bits), (std::vector<UCHAR>{0, 0, 0, 1, 0x28, 0xCE, 0x38, 0x80}));
}

TEST(H264HeadersTest, SliceHeadersHaveTheLengthsTheEngineOffsetIsTakenFrom) {
  struct Case {
    ULONG frame;
    LONG delta;
    bool idr;
    ULONG bits;
    std::vector<UCHAR> leading;  // whole bytes only
  };
  // Each leading vector holds bits/8 whole bytes: 81 and 83 bits give 10, 77 and 79 give 9. Row 2
  // is 77 bits and row 4 is 83, six more, which is exactly se(-4)'s 7 bits against se(0)'s 1, so
  // frame 29 and POC 58 add no length.
  const Case cases[] = {
      {0, 0, true, 81, {0, 0, 0, 1, 0x25, 0xB8, 0x00, 0x04, 0x00, 0x00}},
      {1, 0, false, 77, {0, 0, 0, 1, 0x21, 0xE0, 0x00, 0x40, 0x01}},
      {1, 1, false, 79, {0, 0, 0, 1, 0x21, 0xE0, 0x00, 0x40, 0x01}},    // se(+1) = 010
      {29, -4, false, 83, {0, 0, 0, 1, 0x21, 0xE0, 0x07, 0x40, 0x1D}},  // frame_num 29, POC 58, se(-4) = 0001001
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "frame " << c.frame << " delta " << c.delta);
    UCHAR buffer[kMaxSliceHeaderBytes] = {};
    // The picture order count passed is twice the frame number, and the reference flag is the
    // inverse of the IDR flag.
    const ULONG bits = TW5864_WriteSliceHeader(buffer, c.frame, 2 * c.frame, c.delta, !c.idr, c.idr);
    EXPECT_EQ(bits, c.bits) << "frame " << c.frame << " delta " << c.delta;
    EXPECT_EQ(std::vector<UCHAR>(buffer, buffer + c.leading.size()), c.leading) << "frame " << c.frame;
  }
}

}  // namespace
