// The preview fill step: the YV12 picture it writes, from which frame buffer, within which bounds,
// and how it stamps, numbers and marks the buffers around a discontinuity.
#include "driver/pipeline/preview/preview_fill.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "driver/core/device.h"
#include "tests/support/fake_reference_clock.h"

namespace {

constexpr ULONG kFrameBufferSize = 0x97E00;
// On the eight-input board, a slot whose buffer bit is 0 reads its picture from this byte offset
// inside its frame buffer, as the last source case shows.
constexpr ULONG kHalf = 0x25F80;
constexpr ULONG kNtscM = 0x1;
constexpr UCHAR kGuard = 0xCD;
constexpr ULONG kWidth = 32;
constexpr ULONG kHeight = 16;
// 32 × 16 × 3 / 2 = 768 bytes: 512 of luma and two chroma planes of 128 bytes each.
constexpr ULONG kPicture = kWidth * kHeight * 3 / 2;

// YV12 written out by hand: luma, then the odd (Cr) bytes of the pairs, then the even (Cb) ones.
std::vector<UCHAR> Yv12Of(const UCHAR* chip, ULONG width, ULONG height) {
  const ULONG luma = width * height;
  std::vector<UCHAR> out(chip, chip + luma);
  // The source holds chroma as byte pairs after the luma, one pair per 2×2 block, so 32×16 gives
  // 128 pairs; the odd bytes form the first plane and the even bytes the second.
  for (ULONG i = 0; i < luma / 4; ++i) out.push_back(chip[luma + 2 * i + 1]);
  for (ULONG i = 0; i < luma / 4; ++i) out.push_back(chip[luma + 2 * i]);
  return out;
}

class PreviewFillTest : public testing::Test {
 protected:
  void SetUp() override {
    device_->m_pPciIdentity = &identity_;
    device_->m_nAnalogVideoDecoderStandardProperty = kNtscM;
    // The source mapping is checked by content, so each of the ten buffers gets its own byte
    // pattern.
    for (ULONG b = 0; b < 10; ++b) {
      frames_[b].resize(kFrameBufferSize);
      // The b * 31 term makes each buffer differ, and the i / 251 term stops the pattern from
      // simply repeating every 256 bytes, so a read from the wrong buffer or offset shows up as a
      // mismatch.
      for (ULONG i = 0; i < kFrameBufferSize; ++i) frames_[b][i] = static_cast<UCHAR>(i * 7 + b * 31 + i / 251);
      device_->m_FrameBuffers[0][b] = FrameBuffer{frames_[b].data(), 0, kFrameBufferSize, 0};
    }
    pin_.Stream.Device = device_.get();
    pin_.Width = kWidth;
    pin_.Height = kHeight;
    header_.StreamHeader.Size = sizeof header_;
  }

  // Changes one identity field, which switches TW5864_FillPreviewFrame to the eight-input source
  // mapping that the cases below expect.
  void UseEightInputBoard() { identity_.SubVendorLow = 0xB8; }

  // One fill of slot `slot` whose buffer bit is `bit`, into an output of `extent` bytes followed
  // by guard bytes.
  void Fill(ULONG slot, UCHAR bit, ULONG extent, ULONGLONG sequence = 1, UCHAR discontinuity = 0) {
    pin_.Stream.StreamSlot = slot;
    // The 64 bytes past the extent stay kGuard unless the fill overruns, and GuardIntactFrom
    // checks for that.
    output_.assign(extent + 64, kGuard);
    output_[0] = bit;  // the deferred call stores the bit in the buffer's first byte
    header_.StreamHeader.FrameExtent = extent;
    header_.StreamHeader.Data = output_.data();
    // The same output buffer is passed twice: once so the fill can read the bit from byte 0, and
    // once as the destination it writes the picture to.
    TW5864_FillPreviewFrame(&pin_.Stream, output_.data(), 0, 0, output_.data(), extent, sequence, discontinuity,
                            &header_.StreamHeader);
  }

  std::vector<UCHAR> Written() const {
    // Only the first DataUsed bytes count as written.
    return {output_.begin(), output_.begin() + header_.StreamHeader.DataUsed};
  }
  bool GuardIntactFrom(size_t offset) const {
    for (size_t i = offset; i < output_.size(); ++i) {
      if (output_[i] != kGuard) return false;
    }
    return true;
  }

  // With this identity the board is a four-input one.
  PciIdentity identity_{0x1797, 0x5864, 0x5864, 0x97, 0x17, 1};
  std::unique_ptr<CDevice> device_ = std::make_unique<CDevice>();
  std::vector<UCHAR> frames_[10];
  VideoPinContext pin_{};
  KS_VIDEO_STREAM_HEADER header_{};
  std::vector<UCHAR> output_;
};

// Buffer and Offset name the frame buffer and byte offset that a slot with a given buffer bit
// should read from.
struct SourceCase {
  bool EightInputs;
  ULONG Slot;
  UCHAR Bit;
  ULONG Buffer;
  ULONG Offset;

  friend void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << (c.EightInputs ? "eight inputs" : "four inputs") << ", slot " << c.Slot << ", bit " << int{c.Bit};
  }
};

class PreviewSourceTest : public PreviewFillTest, public testing::WithParamInterface<SourceCase> {};

TEST_P(PreviewSourceTest, WritesTheFilledBufferAsYv12) {
  const SourceCase& c = GetParam();
  if (c.EightInputs) UseEightInputBoard();
  // The extent is 100 bytes larger than the picture, so DataUsed must stop at 768 on its own and
  // the guard must start right there.
  Fill(c.Slot, c.Bit, kPicture + 100);
  EXPECT_EQ(header_.StreamHeader.DataUsed, kPicture);
  EXPECT_EQ(Written(), Yv12Of(frames_[c.Buffer].data() + c.Offset, kWidth, kHeight));
  EXPECT_TRUE(GuardIntactFrom(kPicture));
}

// On four inputs, slot 1 with bit 1 gives 2·1+1−1 = buffer 2, and slot 3 with bit 0 gives buffer
// 7. On eight inputs, slot 2 reads buffer 2 for both bits, at offset 0 or kHalf.
INSTANTIATE_TEST_SUITE_P(Boards, PreviewSourceTest,
                         testing::Values(SourceCase{false, 1, 1, 2, 0},  // four inputs: B(2j + 1 - bit)
                                         SourceCase{false, 1, 0, 3, 0},
                                         SourceCase{false, 3, 0, 7, 0},
                                         SourceCase{true, 2, 1, 2, 0},  // eight inputs: halves of B(j)
                                         SourceCase{true, 2, 0, 2, kHalf}));

TEST_F(PreviewFillTest, NeverWritesBeyondTheFrameExtent) {
  // 100 bytes is less than the 512 bytes of luma, so the output is cut off partway through the
  // luma and must not touch a byte beyond the extent.
  Fill(0, 1, 100);
  EXPECT_EQ(header_.StreamHeader.DataUsed, 100u);
  const std::vector<UCHAR> whole = Yv12Of(frames_[0].data(), kWidth, kHeight);
  EXPECT_EQ(Written(), std::vector<UCHAR>(whole.begin(), whole.begin() + 100));
  EXPECT_TRUE(GuardIntactFrom(100));
}

TEST_F(PreviewFillTest, APictureLargerThanItsSourceOrAMissingSourceWritesNothing) {
  UseEightInputBoard();
  pin_.Width = 704;
  pin_.Height = 480;  // more than half a frame buffer holds
  // 704 × 480 × 3 / 2 = 506880 bytes, far more than the kHalf of 155520 bytes that one picture may
  // take. The guard is checked from byte 1 because byte 0 holds the bit.
  Fill(0, 1, 704 * 480 * 3 / 2);
  EXPECT_EQ(header_.StreamHeader.DataUsed, 0u);
  EXPECT_TRUE(GuardIntactFrom(1));

  pin_.Width = kWidth;
  pin_.Height = kHeight;
  // The board is still eight-input here, so slot 2 reads buffer 2, which now has no address.
  device_->m_FrameBuffers[0][2].VirtualAddress = nullptr;
  Fill(2, 1, kPicture);
  EXPECT_EQ(header_.StreamHeader.DataUsed, 0u);
  EXPECT_TRUE(GuardIntactFrom(1));
}

TEST_F(PreviewFillTest, ARestartMarksTheBufferItReachesAndKeepsItsPicture) {
  Fill(0, 1, kPicture, 5, kRestartDiscontinuity);
  EXPECT_EQ(header_.StreamHeader.DataUsed, kPicture);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags,
            KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);
  // The discontinuity flag was carried by the restarted buffer alone and does not stay on later
  // ones.
  Fill(0, 1, kPicture, 6);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
}

TEST_F(PreviewFillTest, AFlushReturnsTheBufferEmptyAndMarksTheNextOne) {
  // A flush returns its own buffer empty and keeps the discontinuity pending in the stream, where
  // the next fill picks it up and then clears it.
  Fill(0, 1, kPicture, 5, kFlushDiscontinuity);
  EXPECT_EQ(header_.StreamHeader.DataUsed, 0u);
  EXPECT_TRUE(GuardIntactFrom(1));
  EXPECT_EQ(header_.StreamHeader.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);

  Fill(0, 1, kPicture, 6);
  EXPECT_EQ(header_.StreamHeader.DataUsed, kPicture);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags,
            KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY);

  Fill(0, 1, kPicture, 7);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
}

TEST_F(PreviewFillTest, StampsTheClockTimeOnlyWhenThePinHasAClock) {
  Fill(0, 1, kPicture);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags & (KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID),
            0u);
  EXPECT_EQ(header_.StreamHeader.PresentationTime.Time, 0);
  EXPECT_EQ(header_.StreamHeader.Duration, 0);

  // 5000003 with its two lowest bits cleared is 5000000. The duration follows from the standard
  // set in SetUp.
  testing_support::FakeReferenceClock clock(5'000'003);
  pin_.Stream.Clock = &clock;
  Fill(0, 1, kPicture);
  EXPECT_EQ(header_.StreamHeader.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT |
                                                   KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                                   KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
  EXPECT_EQ(header_.StreamHeader.PresentationTime.Time, 5'000'000);  // two lowest bits cleared
  EXPECT_EQ(header_.StreamHeader.Duration, 333'667);                 // 29.97 frames per second
}

TEST_F(PreviewFillTest, FrameInformationCarriesThePictureNumberAndTheDropCount) {
  pin_.Stream.PictureCount = 77;
  pin_.Stream.DropCount = 3;
  Fill(0, 1, kPicture, 12);
  EXPECT_EQ(header_.FrameInfo.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
  EXPECT_EQ(header_.FrameInfo.PictureNumber, 12);
  EXPECT_EQ(header_.FrameInfo.DropCount, 3);

  // A sequence of 0 means the buffer never got a number, so the fill falls back to PictureCount.
  Fill(0, 1, kPicture, 0);  // a buffer that never completed takes the stream's count
  EXPECT_EQ(header_.FrameInfo.PictureNumber, 77);
}

TEST_F(PreviewFillTest, FrameInformationCountsTheDropsBeforeThePictureNotThoseSinceItsNumbering) {
  // Records that picture 12 got its number when 3 drops had been counted.
  MarkDrops(pin_.Stream.DropMarks, 12, 3);
  pin_.Stream.DropCount = 5;  // two pictures after 12 were lost before its buffer was filled
  Fill(0, 1, kPicture, 12);
  EXPECT_EQ(header_.FrameInfo.DropCount, 3);

  // Picture 12 + kDropMarks takes picture 12's place in the marks, so the lookup for 12 finds
  // nothing and falls back to the stream's DropCount, 5.
  MarkDrops(pin_.Stream.DropMarks, 12 + kDropMarks, 5);  // the mark's place taken by a later picture
  Fill(0, 1, kPicture, 12);
  EXPECT_EQ(header_.FrameInfo.DropCount, 5);
}

TEST_F(PreviewFillTest, AHeaderWithoutRoomForFrameInformationKeepsItsNeighbours) {
  // A header only as large as KSSTREAM_HEADER has no room for frame information, so the fill must
  // leave the FrameInfo that follows it untouched while still writing the picture.
  header_.StreamHeader.Size = sizeof(KSSTREAM_HEADER);
  header_.FrameInfo.PictureNumber = -1;
  Fill(0, 1, kPicture, 12);
  EXPECT_EQ(header_.FrameInfo.PictureNumber, -1);
  EXPECT_EQ(header_.StreamHeader.DataUsed, kPicture);
}

}  // namespace
