// Data intersection of the capture pins: size queries, short buffers, refused ranges, the
// formats themselves, and the VIDEOINFOHEADER2 and MPEG-2 video forms no pin offers yet.
#include "driver/ks/video_intersection.h"
#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {
namespace {

// Inherits the capture dispatch fixture, so each test starts its own card through StartCard and
// opens filters on that card.
class IntersectionTest : public CaptureDispatchTest {};

// One row of the size-query table: which filter to ask, the index passed to VideoRange or
// MonoAudioRange, and the full format size expected back.
struct SizeCase {
  bool audio;
  int range;
  ULONG size;
};

TEST_F(IntersectionTest, SizeQueryShortBufferAndFullFormat) {
  StartCard(BoardConfig::FourInput());
  HANDLE video = OpenVideoFilter(1);
  HANDLE audio = OpenAudioFilter(1);
  // 152 is the 64-byte KSDATAFORMAT plus the 88-byte VIDEOINFOHEADER, the same for all three video
  // ranges; 82 is the 64-byte header plus an 18-byte WAVEFORMATEX with cbSize 0.
  const SizeCase cases[] = {{false, kYv12_704x480, 152}, {false, kH264_704x480, 152}, {false, kX264_352x240, 152},
                            {true, 0, 82},                {true, 1, 82}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.audio ? "audio " : "video ") << c.range);
    HANDLE filter = c.audio ? audio : video;
    const KSDATARANGE* range = c.audio ? MonoAudioRange(c.range) : VideoRange(c.range);
    Bytes format;
    ULONG returned = 0;
    // A zero-length buffer is a size query: it fails with ERROR_MORE_DATA but still reports the
    // full size in returned.
    EXPECT_EQ(Intersect(filter, 0, range, 0, &format, &returned), HResultOf(ERROR_MORE_DATA));
    EXPECT_EQ(returned, c.size);
    // One byte short is a different failure from a size query, so a caller can tell "how big"
    // apart from "too small".
    EXPECT_EQ(Intersect(filter, 0, range, c.size - 1, &format, &returned), HResultOf(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(Intersect(filter, 0, range, c.size, &format, &returned), S_OK);
    EXPECT_EQ(returned, c.size);
    KSDATAFORMAT header;
    // Copied out with memcpy because the byte buffer gives no alignment for the struct.
    std::memcpy(&header, format.data(), sizeof header);
    EXPECT_EQ(header.FormatSize, c.size);
    // The header echoes the subformat of the range that was asked for.
    EXPECT_EQ(header.SubFormat, range->SubFormat);
  }

  Bytes format = NegotiatedFormat(video, 0, VideoRange(kYv12_704x480));
  KS_DATAFORMAT_VIDEOINFOHEADER yv12;
  std::memcpy(&yv12, format.data(), sizeof yv12);
  // YV12 carries 12 bits per pixel, so 704 × 480 × 1.5 = 506880; the sample size and biSizeImage
  // both hold it.
  EXPECT_EQ(yv12.DataFormat.SampleSize, 506880u);
  EXPECT_EQ(yv12.VideoInfoHeader.bmiHeader.biSizeImage, 506880u);
  EXPECT_EQ(yv12.VideoInfoHeader.AvgTimePerFrame, 166833);
  EXPECT_EQ(yv12.VideoInfoHeader.bmiHeader.biWidth, 704);

  format = NegotiatedFormat(audio, 0, MonoAudioRange(0));
  WAVEFORMATEX wave;
  // The wave format follows the KSDATAFORMAT header directly.
  std::memcpy(&wave, format.data() + sizeof(KSDATAFORMAT), sizeof wave);
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave.nChannels, 1);
  EXPECT_EQ(wave.nSamplesPerSec, 16000u);
  EXPECT_EQ(wave.wBitsPerSample, 16);
  // Block align is channels × bits / 8 = 1 × 16 / 8 = 2, and the byte rate is 16000 × 2 = 32000.
  EXPECT_EQ(wave.nBlockAlign, 2);
  EXPECT_EQ(wave.nAvgBytesPerSec, 32000u);
  EXPECT_EQ(wave.cbSize, 0);
  Close({video, audio});
}

TEST_F(IntersectionTest, RangesThatDifferFromTheOfferDoNotMatch) {
  StartCard(BoardConfig::FourInput());
  HANDLE video = OpenVideoFilter(1);
  HANDLE audio = OpenAudioFilter(1);
  Bytes format;
  ULONG returned = 0;

  // Each probe copies an offered range and changes one field, so any ERROR_NO_MATCH comes from
  // that field alone.
  KS_DATARANGE_VIDEO wider = g_VideoCaptureRanges[kYv12_704x480];
  wider.VideoInfoHeader.bmiHeader.biWidth = 720;
  // 512 bytes is room for any format here, so the refusal cannot come from a short buffer.
  EXPECT_EQ(Intersect(video, 0, &wider.DataRange, 512, &format, &returned), HResultOf(ERROR_NO_MATCH));
  KS_DATARANGE_VIDEO otherCaps = g_VideoCaptureRanges[kYv12_704x480];
  // A change to ConfigCaps alone refuses the match, so the capability block takes part in the
  // comparison, not only the image size.
  otherCaps.ConfigCaps.VideoStandard = 0x1;
  EXPECT_EQ(Intersect(video, 0, &otherCaps.DataRange, 512, &format, &returned), HResultOf(ERROR_NO_MATCH));

  KSDATARANGE_AUDIO stereo;
  std::memcpy(&stereo, MonoAudioRange(0), sizeof stereo);
  stereo.MaximumChannels = 2;  // more channels than the pin has
  EXPECT_EQ(Intersect(audio, 0, &stereo.DataRange, 512, &format, &returned), HResultOf(ERROR_NO_MATCH));
  KSDATARANGE_AUDIO faster;
  std::memcpy(&faster, MonoAudioRange(0), sizeof faster);
  faster.MinimumSampleFrequency = faster.MaximumSampleFrequency = 44100;
  // A fixed rate of 44100 lies outside what the pin offers.
  EXPECT_EQ(Intersect(audio, 0, &faster.DataRange, 512, &format, &returned), HResultOf(ERROR_NO_MATCH));
  // A wider caller range meets the pin at the pin's own maxima.
  KSDATARANGE_AUDIO open;
  // This probe starts from range 1, not range 0.
  std::memcpy(&open, MonoAudioRange(1), sizeof open);
  open.MinimumSampleFrequency = 1;
  open.MaximumSampleFrequency = 8000;
  open.MaximumBitsPerSample = 32;
  ASSERT_EQ(Intersect(audio, 0, &open.DataRange, 512, &format, &returned), S_OK);
  WAVEFORMATEX wave;
  std::memcpy(&wave, format.data() + sizeof(KSDATAFORMAT), sizeof wave);
  // The rate comes back as 8000, the top of the caller's range, while the 32 bits asked for come
  // back as 16.
  EXPECT_EQ(wave.nSamplesPerSec, 8000u);
  EXPECT_EQ(wave.wBitsPerSample, 16);
  Close({video, audio});
}

// Ranges of the other two video header forms, built from the pin's first range.
template <class Range>
Range OtherFormRange(const GUID& specifier) {
  // The bytes before VideoInfoHeader (data range and config caps) share one layout in all three
  // range types, so a single memcpy moves them; the header itself stays zero for the caller to
  // fill.
  const KS_DATARANGE_VIDEO& source = g_VideoCaptureRanges[kH264_704x480];
  Range range{};
  std::memcpy(&range, &source, offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader));
  // FormatSize and Specifier must be set after the copy, which brought over the values of the
  // VIDEOINFOHEADER form.
  range.DataRange.FormatSize = sizeof range;
  range.DataRange.Specifier = specifier;
  return range;
}

// Runs without the fixture: IntersectVideoRanges is called directly, with the same range passed as
// both caller and pin range.
TEST(VideoIntersectionFormsTest, VideoInfo2AndMpeg2FormsCarryInterlaceBitRateProfileAndLevel) {
  auto info2 = OtherFormRange<KS_DATARANGE_VIDEO2>(KSDATAFORMAT_SPECIFIER_VIDEOINFO2);
  info2.VideoInfoHeader.AvgTimePerFrame = 333667;
  info2.VideoInfoHeader.bmiHeader = g_VideoCaptureRanges[kH264_704x480].VideoInfoHeader.bmiHeader;
  KS_DATAFORMAT_VIDEOINFOHEADER2 out2{};
  ULONG size = 0;
  // With a null buffer and length 0 the call returns STATUS_BUFFER_OVERFLOW and reports the 176
  // bytes needed: the 64-byte KSDATAFORMAT and the 112-byte VIDEOINFOHEADER2.
  EXPECT_EQ(IntersectVideoRanges(&info2.DataRange, &info2.DataRange, {true, 0, 0}, 0, nullptr, &size),
            STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(size, 176u);
  ASSERT_EQ(IntersectVideoRanges(&info2.DataRange, &info2.DataRange, {true, 0, 0}, sizeof out2, &out2, &size),
            STATUS_SUCCESS);
  EXPECT_EQ(out2.DataFormat.FormatSize, 176u);
  // The first member of the third argument is true here; in the MPEG-2 call it is false and the
  // flags come out 0.
  EXPECT_EQ(out2.VideoInfoHeader2.dwInterlaceFlags, 5u);
  // The image size follows the bmiHeader copied from the H.264 range: 704 × 480 × 3.
  EXPECT_EQ(out2.VideoInfoHeader2.bmiHeader.biSizeImage, 704u * 480 * 3);
  info2.VideoInfoHeader.AvgTimePerFrame = 0;  // a pin range without a rate offers nothing
  EXPECT_EQ(IntersectVideoRanges(&info2.DataRange, &info2.DataRange, {true, 0, 0}, sizeof out2, &out2, &size),
            STATUS_NO_MATCH);

  auto mpeg2 = OtherFormRange<KS_DATARANGE_MPEG2_VIDEO>(FORMAT_MPEG2Video);
  mpeg2.VideoInfoHeader.hdr.bmiHeader = g_VideoCaptureRanges[kH264_352x240].VideoInfoHeader.bmiHeader;
  KS_DATAFORMAT_MPEG2VIDEOINFO out{};
  // 200 is 64 bytes of KSDATAFORMAT plus 136 of MPEG2VIDEOINFO; the 2 and 31 passed in come back
  // as profile code 3 and level code 9, and Mpeg2ProfileCode(2) gives 3 in the table below.
  ASSERT_EQ(IntersectVideoRanges(&mpeg2.DataRange, &mpeg2.DataRange, {false, 2, 31}, sizeof out, &out, &size),
            STATUS_SUCCESS);
  EXPECT_EQ(size, 200u);
  EXPECT_EQ(out.DataFormat.FormatSize, 200u);
  EXPECT_EQ(out.MpegVideoInfo.hdr.dwBitRate, 12000000u);
  EXPECT_EQ(out.MpegVideoInfo.hdr.dwInterlaceFlags, 0u);
  EXPECT_EQ(out.MpegVideoInfo.dwProfile, 3u);
  EXPECT_EQ(out.MpegVideoInfo.dwLevel, 9u);
  // The sample size follows the 352 × 240 bitmap copied from the secondary H.264 range, times 3.
  EXPECT_EQ(out.DataFormat.SampleSize, 352u * 240 * 3);

  // Pairs of input and expected profile code; 0 and 66 both map to 4.
  const ULONG profiles[][2] = {{1, 2}, {2, 3}, {0, 4}, {66, 4}};
  for (const auto& p : profiles) EXPECT_EQ(Mpeg2ProfileCode(p[0]), p[1]) << p[0];
  // Pairs of input and expected level code; the last row, 33, sits out of order and maps to 12,
  // between the codes for 32 and 42.
  const ULONG levels[][2] = {{9, 1}, {10, 0}, {13, 4}, {20, 5}, {30, 8}, {32, 10}, {42, 13}, {52, 16}, {33, 12}};
  for (const auto& l : levels) EXPECT_EQ(Mpeg2LevelCode(l[0]), l[1]) << l[0];
}

}  // namespace
}  // namespace ks_dispatch_test
