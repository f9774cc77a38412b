// The completion of an encoded picture and the compressed fill step over a synthetic engine
// output: the access unit's layout, the seam between the driver's header and the engine's
// payload, the bounds, the statistics and the empty deliveries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/pipeline/encoder/compressed_timing.h"
#include "driver/pipeline/encoder/encoder_completion.h"
#include "driver/pipeline/encoder/encoder_settings.h"
#include "driver/pipeline/encoder/h264_headers.h"
#include "driver/pipeline/encoder_control.h"
#include "tests/driver/pipeline/encoder/encoder_test_support.h"
#include "tests/support/h264_emulation_prevention.h"
#include "tests/support/kernel_fixture.h"

namespace encoder_testing {
namespace {

using Bytes = std::vector<UCHAR>;
// Stream slot the fake pin is attached to; the event arrays and the interrupt work are indexed by
// it.
constexpr ULONG kSlot = 8;
// Top bit that marks an IDR picture, both in the encoder's current picture word and in the length
// word written into the buffer.
constexpr ULONG kIdrFlag = 0x80000000;

// Start code and NAL header as they are, emulation prevention over the NAL unit's body.
Bytes EscapedNal(const Bytes& raw) { return testing_support::InsertEmulationPrevention(raw, 5); }

// Keeps the whole bytes of a parameter set and zero-pads it to a multiple of four bytes. For
// example, 84 bits give 10 bytes, padded to 12, which matches the driver writing parameter sets in
// whole words.
Bytes ParameterSet(const UCHAR* bytes, ULONG bits) {
  Bytes out(bytes, bytes + bits / 8);
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

// What the engine left in the common buffer for one picture, and the bit count its length register
// reported.
struct EnginePicture {
  ULONG first_word;  // the engine's word 0, its top bits left for the header
  Bytes payload;     // the words after it
  ULONG bits;        // the length register: bits up to and including the stop bit
};

class CompressedDeliveryTest : public testing_support::KernelTest {
 protected:
  // The device gets the work area and a 1 MiB zeroed common buffer, where the engine's output is
  // placed. Stream 0 is reset, and the pin is attached to its slot so that completion finds a
  // queued buffer there.
  void SetUp() override {
    KernelTest::SetUp();
    device_->m_pChipWorkArea = work_area_.get();
    device_->m_pCommonBuffer = common_.data();
    device_->m_nCommonBufferSize = static_cast<ULONG>(common_.size());
    ResetEncoderStream(stream(), 0, false);
    events_.Attach(kSlot, pin_);
  }
  EncoderStream& stream() { return work_area_->Encoder.Streams[0]; }

  // The engine finished picture `frame` of the GOP of stream 0 (the scheduler advanced the GOP
  // position when it started it).
  void EngineFinished(const EnginePicture& picture, ULONG frame, bool idr) {
    stream().GopPosition = frame + 1;
    // A nonzero current picture stands for the engine's picture in flight; completion must leave
    // it at 0.
    work_area_->Encoder.CurrentPicture = 1 | (idr ? kIdrFlag : 0);
    // The first word goes in most significant byte first, e.g. 0x00004000 becomes 00 00 40 00. The
    // payload follows from offset 4.
    for (int i = 0; i < 4; ++i) common_[i] = static_cast<UCHAR>(picture.first_word >> (24 - 8 * i));
    std::copy(picture.payload.begin(), picture.payload.end(), common_.begin() + 4);
  }
  // Queues the buffer, or none when it is null, on the slot, builds the interrupt work from the
  // events, and runs the completion with the length register's bit count.
  InterruptWork Complete(FakeBuffer* buffer, ULONG bits) {
    events_.Queue(kSlot, buffer);
    InterruptWork work = events_.Work(device_.get());
    TW5864_CompleteEncoderPicture(work, bits);
    return work;
  }
  void Fill(FakeBuffer& buffer, const InterruptWork& work, UCHAR discontinuity = 0) {
    TW5864_FillCompressedFrame(pin_.stream(), buffer.data.data(), work.FilledLengths[kSlot], 0, buffer.data.data(),
                               buffer.header.header.FrameExtent, work.SequenceNumbers[kSlot], discontinuity,
                               &buffer.header.header);
  }
  // The access unit the stream should carry for a slice header joined with the engine's output.
  Bytes ExpectedAccessUnit(const EnginePicture& picture, ULONG frame, bool idr) {
    Bytes unit;
    if (idr) {
      UCHAR sps[kMaxSequenceParameterSetBytes];
      const Bytes s = ParameterSet(sps, TW5864_WriteSequenceParameterSet(sps, stream().Width, stream().Height));
      UCHAR pps[kMaxPictureParameterSetBytes];
      const Bytes p = ParameterSet(pps, TW5864_WritePictureParameterSet(pps, stream().IdrQp));
      unit.insert(unit.end(), s.begin(), s.end());
      unit.insert(unit.end(), p.begin(), p.end());
    }
    UCHAR slice[kMaxSliceHeaderBytes] = {};
    const ULONG bits = TW5864_WriteSliceHeader(slice, frame, 2 * frame, 0, !idr, idr);
    // The slice header's whole 32-bit words are copied as they are.
    Bytes raw(slice, slice + bits / 32 * 4);
    const ULONG keep = bits % 32;
    for (int i = 0; i < 4; ++i) {
      // Per byte of the joined word, the mask keeps the header's top `keep` bits and takes the
      // rest from the engine's first word. With an 81-bit header, keep is 17, and the masks are
      // FF, FF, 80, 00. When keep is 0 the joined word is all the engine's.
      const UCHAR mask = static_cast<UCHAR>(keep >= 8u * (i + 1) ? 0xFF : keep <= 8u * i ? 0 : 0xFF << (8 - keep % 8));
      raw.push_back(static_cast<UCHAR>((slice[bits / 32 * 4 + i] & mask) |
                                       (static_cast<UCHAR>(picture.first_word >> (24 - 8 * i)) & ~mask)));
    }
    raw.insert(raw.end(), picture.payload.begin(), picture.payload.end());
    while (raw.back() == 0) raw.pop_back();  // the zeros after the stop bit are not the NAL unit's
    // The escape leaves the first 5 bytes alone, the start code and the NAL header.
    const Bytes escaped = EscapedNal(raw);
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    return unit;
  }

  std::unique_ptr<CDevice> device_ = std::make_unique<CDevice>();
  std::unique_ptr<ChipWorkArea> work_area_ = std::make_unique<ChipWorkArea>();
  std::vector<UCHAR> common_ = std::vector<UCHAR>(0x100000, 0);
  FakeEncoderPin pin_{device_.get(), kSlot, 704, 480};
  EventArrays events_;
};

TEST_F(CompressedDeliveryTest, AccessUnitsAreValidAcrossTheSeamOfHeaderAndPayload) {
  struct Case {
    const char* name;
    ULONG frame;
    bool idr;
    EnginePicture picture;
  };
  const Case cases[] = {
      // IDR header (81 bits) ends 00 00 80 00 in its last word; the payload opens with 00 00 01.
      {"zero after the header", 0, true, {0x00000000, {0x00, 0x00, 0x01, 0xAB, 0x80, 0, 0, 0}, 65}},
      // P header (77 bits) ends 01 08 00 00: the payload's first byte already needs an escape.
      {"zero pair at the seam", 1, false, {0x00000000, {0x00, 0x00, 0x01, 0x80}, 57}},
      {"escape inside the payload", 1, false, {0x00000003, {0x00, 0x00, 0x00, 0x80}, 57}},
      // The stop bit lies in the joined word; the payload is only padding.
      {"stop bit in the joined word", 0, true, {0x00004000, {0, 0, 0, 0}, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeBuffer buffer(704 * 480 * 3);
    EngineFinished(c.picture, c.frame, c.idr);
    // Each case uses a fresh buffer, but it runs against the same stream, so the size history
    // grows case by case.
    const InterruptWork work = Complete(&buffer, c.picture.bits);
    ASSERT_EQ(work.DoneFlags[kSlot], 1);
    ULONG length_word = 0;
    std::memcpy(&length_word, buffer.data.data() + work.FilledLengths[kSlot], 4);
    // The word at the filled length holds the payload's byte count, with the IDR bit set for IDR
    // pictures. For example, an 8-byte IDR payload gives 8 | 0x80000000.
    EXPECT_EQ(length_word, static_cast<ULONG>(c.picture.payload.size()) | (c.idr ? kIdrFlag : 0));

    Fill(buffer, work);
    const ULONG used = buffer.header.header.DataUsed;
    const Bytes expected = ExpectedAccessUnit(c.picture, c.frame, c.idr);
    ASSERT_GE(used, expected.size());
    EXPECT_EQ(Bytes(buffer.data.begin(), buffer.data.begin() + expected.size()), expected);
    EXPECT_EQ(used % 4, 0u);
    // Data used is the access unit rounded up to whole words, e.g. 37 bytes give 40. The three
    // bytes after the access unit must be zero padding.
    EXPECT_EQ(used - expected.size(), (4 - expected.size() % 4) % 4);
    for (std::size_t i = expected.size(); i < expected.size() + 3; ++i) EXPECT_EQ(buffer.data[i], 0) << i;
    EXPECT_EQ((buffer.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) != 0, c.idr);
    // Completion releases the input frame and clears the picture in flight.
    EXPECT_EQ(stream().PendingInputFrame, -1);
    EXPECT_EQ(work_area_->Encoder.CurrentPicture, 0u);
  }
  EXPECT_EQ(stream().Sizes.WriteIndex, 4u) << "each delivered picture is counted for the rate control";
  EXPECT_GT(stream().Sizes.Sum, 0u);
}

TEST_F(CompressedDeliveryTest, IdrBufferHoldsBothParameterSetsInWholeWordsThenTheSlice) {
  FakeBuffer buffer(704 * 480 * 3);
  EngineFinished({0, {0x12, 0x80, 0, 0}, 42}, 0, true);
  Fill(buffer, Complete(&buffer, 42));
  const Bytes used = buffer.Used();
  // The offsets below are fixed: the SPS fills 16 bytes with its padding, the PPS 8, and the
  // slice's start code and NAL header begin at byte 24.
  ASSERT_GE(used.size(), 36u);
  EXPECT_EQ(Bytes(used.begin(), used.begin() + 16),
            (Bytes{0, 0, 0, 1, 0x27, 0x42, 0x00, 0x1E, 0x8C, 0x8C, 0x40, 0x58, 0x1E, 0x88, 0, 0}));
  EXPECT_EQ(Bytes(used.begin() + 16, used.begin() + 24), (Bytes{0, 0, 0, 1, 0x28, 0xCE, 0x38, 0x80}));
  EXPECT_EQ(Bytes(used.begin() + 24, used.begin() + 29), (Bytes{0, 0, 0, 1, 0x25}));
}

TEST_F(CompressedDeliveryTest, CompletionCarriesSequenceAndRestartAndLosesPicturesWithoutABuffer) {
  FakeBuffer buffer(704 * 480 * 3);
  // A pending restart goes out as the work's discontinuity and is cleared once taken.
  pin_.context.Stream.RestartFlag = 1;
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 1, false);
  InterruptWork work = Complete(&buffer, 33);
  EXPECT_EQ(work.SequenceNumbers[kSlot], 1u);
  EXPECT_EQ(work.Discontinuities[kSlot], 1);
  EXPECT_EQ(pin_.context.Stream.RestartFlag, 0);
  // For a non-IDR picture, the length word sits at byte 12.
  EXPECT_EQ(work.FilledLengths[kSlot], 12u);

  // With no buffer queued, the picture is still finished: its input frame is freed, it is counted
  // and numbered, and it is counted as dropped.
  stream().PendingInputFrame = 2;
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 2, false);
  work = Complete(nullptr, 33);
  EXPECT_EQ(work.DoneFlags[kSlot], 0) << "no buffer: the picture is discarded";
  EXPECT_EQ(stream().PendingInputFrame, -1) << "the input frame is released all the same";
  EXPECT_EQ(pin_.context.Stream.PictureCount, 2u) << "the lost picture keeps its number";
  EXPECT_EQ(pin_.context.Stream.DropCount, 1u);

  // The next delivered picture shows the gap in its number and the reason in its drop count.
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 3, false);
  work = Complete(&buffer, 33);
  Fill(buffer, work);
  // Picture 2 was lost, so the number jumps from 1 to 3.
  EXPECT_EQ(buffer.header.info.PictureNumber, 3);
  EXPECT_EQ(buffer.header.info.DropCount, 1);
}

TEST_F(CompressedDeliveryTest, PayloadNeverExceedsTheEngineOutputNorThePinBuffer) {
  struct Case {
    const char* name;
    LONG width, height;
    std::size_t buffer_size;
    ULONG engine_bits;
    ULONG expected_payload;
  };
  // The noise is longer than every bound below, so the payload is cut by the bound under test.
  const std::vector<UCHAR> noise(20000, 0x5A);
  // Payload is the smallest of the engine's bytes and the room left after 12 bytes and the 4-byte
  // length word. For example, 16 * 16 * 3 = 768 gives 752 bytes, and a 300-byte buffer gives 284.
  // 8 * 1000 + 1 bits give 1000 bytes.
  const Case cases[] = {
      {"small picture in a large buffer", 704, 480, 704 * 480 * 3, 8 * 1000 + 1, 1000},
      {"format size bounds", 16, 16, 704 * 480 * 3, 8 * 5000 + 1, 16 * 16 * 3 - 12 - 4},
      {"frame extent bounds", 704, 480, 300, 8 * 5000 + 1, 300 - 12 - 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pin_.context.Width = c.width;
    pin_.context.Height = c.height;
    FakeBuffer buffer(c.buffer_size);
    EngineFinished({0, noise, c.engine_bits}, 1, false);
    const InterruptWork work = Complete(&buffer, c.engine_bits);
    ASSERT_EQ(work.FilledLengths[kSlot], 12u);
    ULONG length_word = 0;
    std::memcpy(&length_word, buffer.data.data() + 12, 4);
    EXPECT_EQ(length_word, c.expected_payload);
    Fill(buffer, work);
    EXPECT_LE(buffer.header.header.DataUsed, c.buffer_size);
    EXPECT_GT(buffer.header.header.DataUsed, 12u);
  }

  // Twelve bytes leave no room for the length word. Nothing is written, so the bytes keep their
  // 0xEE fill, and the fill step delivers nothing.
  FakeBuffer tiny(12);
  EngineFinished({0, noise, 8000}, 1, false);
  const InterruptWork work = Complete(&tiny, 8000);
  EXPECT_EQ(work.FilledLengths[kSlot], 0u) << "not even the header fits";
  EXPECT_TRUE(std::all_of(tiny.data.begin(), tiny.data.end(), [](UCHAR b) { return b == 0xEE; }));
  Fill(tiny, work);
  EXPECT_EQ(tiny.header.header.DataUsed, 0u);
}

TEST_F(CompressedDeliveryTest, WithoutACopyBlockTheBufferGoesBackEmptyCountedAndTheStreamRecovers) {
  FakeBuffer buffer(704 * 480 * 3);
  EngineFinished({0, {0x11, 0x22, 0x80, 0}, 60}, 0, true);
  const InterruptWork work = Complete(&buffer, 60);
  // Pool allocations with the device tag fail only around this fill, so its copy block cannot be
  // had. The faults are cleared at once so the next picture can allocate.
  ksim::pool::FailTag(kDeviceTag);
  Fill(buffer, work);
  ksim::pool::ClearFaults();
  EXPECT_EQ(buffer.header.header.DataUsed, 0u);
  EXPECT_EQ(buffer.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT, 0u);
  EXPECT_EQ(stream().EmptyDeliveries, 1u);
  EXPECT_EQ(stream().KeyFrameRequest, 1u) << "the next picture must not predict from the lost one";
  // The lost picture's size is not added to the rate control's history.
  EXPECT_EQ(stream().Sizes.WriteIndex, 0u);

  FakeBuffer next(704 * 480 * 3);
  EngineFinished({0, {0x11, 0x22, 0x80, 0}, 60}, 0, true);
  Fill(next, Complete(&next, 60));
  EXPECT_GT(next.header.header.DataUsed, 0u);
  EXPECT_NE(next.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);
}

TEST_F(CompressedDeliveryTest, TimesFollowTheClockAndFrameInformationTheSequence) {
  FakeBuffer buffer(704 * 480 * 3);
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 1, false);
  InterruptWork work = Complete(&buffer, 33);
  Fill(buffer, work);
  // With no clock on the pin, the header carries no time or duration, and the time stays 0.
  EXPECT_EQ(buffer.header.header.OptionsFlags &
                (KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID),
            0u) << "no clock";
  EXPECT_EQ(buffer.header.header.PresentationTime.Time, 0);
  EXPECT_EQ(buffer.header.info.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
  EXPECT_EQ(buffer.header.info.PictureNumber, 1);

  testing_support::FakeReferenceClock clock;
  clock.now = 12345679;
  // The clock is a local, so the pin's pointer is reset to null before the test ends.
  pin_.context.Stream.Clock = &clock;
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 2, false);
  work = Complete(&buffer, 33);
  work.SequenceNumbers[kSlot] = 0;  // falls back to the picture count
  Fill(buffer, work);
  EXPECT_EQ(buffer.header.header.OptionsFlags & (KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID),
            KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
  EXPECT_EQ(buffer.header.header.PresentationTime.Time, 12345676);
  EXPECT_EQ(buffer.header.header.Duration, kNtscFrameDuration);
  EXPECT_EQ(buffer.header.info.PictureNumber, 2);
  pin_.context.Stream.Clock = nullptr;
}

TEST_F(CompressedDeliveryTest, ARestartMarksThePictureItReachesAndKeepsIt) {
  FakeBuffer buffer(704 * 480 * 3);
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 1, true);
  // A restart marks the discontinuity but keeps the data, and it clears the pending mark instead
  // of leaving it for the next buffer.
  Fill(buffer, Complete(&buffer, 33), kRestartDiscontinuity);
  EXPECT_NE(buffer.header.header.DataUsed, 0u);
  EXPECT_NE(buffer.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);
  EXPECT_NE(buffer.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT, 0u);
  EXPECT_FALSE(pin_.context.Stream.DiscontinuityPending);
}

TEST_F(CompressedDeliveryTest, AFlushReturnsTheBufferEmptyAndMarksTheNextOne) {
  FakeBuffer buffer(704 * 480 * 3);
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 1, false);
  // A flush returns the buffer empty and leaves the mark pending for the next delivered picture.
  Fill(buffer, Complete(&buffer, 33), kFlushDiscontinuity);
  EXPECT_EQ(buffer.header.header.DataUsed, 0u);
  EXPECT_TRUE(pin_.context.Stream.DiscontinuityPending);
  FakeBuffer next(704 * 480 * 3);
  EngineFinished({0, {0x80, 0, 0, 0}, 33}, 2, false);
  Fill(next, Complete(&next, 33));
  EXPECT_NE(next.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY, 0u);
  EXPECT_FALSE(pin_.context.Stream.DiscontinuityPending);
}

TEST_F(CompressedDeliveryTest, FlushedBuffersAreEmptyAndTimedOneEstimatedFrameApart) {
  testing_support::FakeReferenceClock clock;
  pin_.context.Stream.Clock = &clock;
  pin_.context.AvgTimePerFrame = 0;  // only the clock tells the rate: 25 pictures a second
  constexpr LONGLONG kInterval = 400000;
  // Four pictures 400000 apart in 100 ns units, which is 40 ms or 25 a second, are all the
  // estimator has to go on.
  for (int i = 0; i < 4; ++i) {
    clock.now = 50'000'000 + i * kInterval;
    FakeBuffer buffer(704 * 480 * 3);
    EngineFinished({0, {0x80, 0, 0, 0}, 33}, 1, false);
    Fill(buffer, Complete(&buffer, 33));
  }
  EXPECT_EQ(EstimatedFrameDuration(pin_.context), kInterval);
  const LONGLONG last = pin_.context.Stream.Timing.LastPresentationTime;

  clock.now += 1000;  // the flush follows right away
  // Flushed buffers are timed from the last delivered time in steps of the estimated frame, not
  // from the clock, so the first one is at last + 400000. They are not splice points, and the mark
  // stays pending.
  for (int i = 1; i <= 2; ++i) {
    FakeBuffer flushed(704 * 480 * 3);
    TW5864_FlushCompressedFrame(pin_.stream(), flushed.data.data(), 0, 0, flushed.data.data(), 704 * 480 * 3, 0, kFlushDiscontinuity,
                                &flushed.header.header);
    EXPECT_EQ(flushed.header.header.DataUsed, 0u);
    EXPECT_EQ(flushed.header.header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT, 0u);
    EXPECT_EQ(flushed.header.header.Duration, kInterval);
    EXPECT_EQ(flushed.header.header.PresentationTime.Time, last + i * kInterval);
    EXPECT_TRUE(pin_.context.Stream.DiscontinuityPending);
  }
  pin_.context.Stream.Clock = nullptr;
}

}  // namespace
}  // namespace encoder_testing
