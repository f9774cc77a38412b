// The video capture pin through the door: stream slots and the pin table, the pin context and the
// settings a pin publishes, framing, dynamic format changes, state changes and dropped frames.
#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {
namespace {

// Bit ORed into the expected published values below; the resolution words put the width from bit
// 12 upward and the height in the low 12 bits, so 704x480 is 0x2C0 << 12 | 0x1E0 = 0x2C01E0 before
// this bit is added.
constexpr ULONG kPending = 0x08000000;

// Adds nothing to the fixture; it groups the video pin tests and is the base of the parameterised
// suites below.
class VideoPinTest : public CaptureDispatchTest {};

TEST_F(VideoPinTest, EachChannelStreamsOneRawOneMainAndOneSecondaryH264AndRefusesAFourth) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // OpenVideoFilter takes the channel plus one, so c + 1 opens channel 2; all four filters are on
  // the same channel, which makes the fourth pin compete for slots already held.
  const ULONG c = 2;
  HANDLE filters[4];
  for (HANDLE& filter : filters) filter = OpenVideoFilter(c + 1);

  HANDLE raw = CreateVideoPin(filters[0], kYv12_704x480);
  HANDLE main = CreateVideoPin(filters[1], kH264_704x480);
  HANDLE secondary = CreateVideoPin(filters[2], kX264_352x240);
  // The three kinds of stream land in separate slot banks for the same channel: raw at the channel
  // itself, main H.264 eight above it and secondary sixteen above it, here 2, 10 and 18.
  EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{c, c + 8, c + 16}));
  // After the three creations the clone-filter stream type holds the secondary pin's slot, 18.
  EXPECT_EQ(device->m_nCustomCloneFiltersStreamTypeProperty, c + 16);

  HANDLE refused = nullptr;
  // A normally negotiated raw 352x240 format; the raw slot for channel 2 is still held by the
  // first pin, and after the Close below the same format on this filter succeeds.
  Bytes another = NegotiatedFormat(filters[3], kVideoPinId, VideoRange(kYv12_352x240));
  // The refusal leaves the output handle at nullptr.
  EXPECT_EQ(CreatePin(filters[3], kVideoPinId, another, &refused), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_EQ(refused, nullptr);

  // What the pin context holds for the rest of the driver.
  PKSPIN pin = device->m_pVideoPinTable[c + 8];
  // The context is reached through the slot, so these checks also show that the table entry and
  // the context belong to the same pin.
  VideoPinContext* h264 = VideoPinAt(device, c + 8);
  ASSERT_NE(h264, nullptr);
  EXPECT_EQ(pin->StreamHeaderSize, 128u);
  EXPECT_EQ(h264->Stream.Device, device);
  EXPECT_EQ(h264->Stream.Pin, pin);
  EXPECT_EQ(h264->Stream.StreamSlot, c + 8);
  EXPECT_EQ(h264->Stream.Pipeline, &kRecordingPipeline);
  EXPECT_TRUE(IsListEmpty(&h264->Stream.PendingList));
  EXPECT_EQ(h264->Width, 704);
  EXPECT_EQ(h264->Height, 480);
  EXPECT_EQ(h264->BitCount, 24);
  EXPECT_EQ(h264->Stride, 704);
  // Working buffers use two bytes per pixel, 704*480*2 = 675840, with 32 more for the padded size;
  // FrameSize uses three, 704*480*3 = 1013760.
  EXPECT_EQ(h264->WorkingSize, 704u * 480 * 2);
  EXPECT_EQ(h264->WorkingSizePadded, 704u * 480 * 2 + 32);
  EXPECT_EQ(h264->FrameSize, 704u * 480 * 3);
  EXPECT_NE(h264->LineBuffer, nullptr);

  // Sizes published per stream: main H.264 at the channel, secondary at channel + 8.
  EXPECT_EQ(device->m_nCustomPreviewVideoResolutionProperty[c], kPending | 704u << 12 | 480u);
  // The encoder resolutions are indexed by channel for the main stream and channel + 8 for the
  // secondary, not by the slots 10 and 18 those pins occupy.
  EXPECT_EQ(device->m_nCustomEncoderVideoResolutionProperty[c], kPending | 704u << 12 | 480u);
  EXPECT_EQ(device->m_nCustomEncoderVideoResolutionProperty[c + 8], kPending | 352u << 12 | 240u);
  // The last pin (352 wide) reset channel switching with quarter-size tables.
  EXPECT_EQ(device->m_nCustomAnalogVideoSplitProperty, 1u);
  EXPECT_EQ(device->m_nCustomAnalogVideoSwitchResolutionTablePropertyB, 0x02020202u);

  // Only the pins are closed; the filters stay open, so the next pin goes through the filter that
  // was just refused.
  Close({raw, main, secondary});
  EXPECT_TRUE(OccupiedVideoSlots(device).empty());
  // A slot freed by Close is available again.
  HANDLE again = CreateVideoPin(filters[3], kYv12_352x240);
  // The raw slot for channel 2 is taken again through that same filter.
  EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{c}));
  Close({again, filters[0], filters[1], filters[2], filters[3]});
}

// One frame-rate case: the range to open, the requested frame duration in 100-nanosecond units,
// and the word expected in the matching skip property.
struct SkipCase {
  const char* name;
  int range;
  LONGLONG avgTimePerFrame;
  ULONG expected;
};

class SkipFactorTest : public VideoPinTest, public ::testing::WithParamInterface<SkipCase> {};

// Expected low bits are 0, 1 and 2 for durations 333667, 666667 and 1000000 (about 30, 15 and 10
// frames per second); 166666 (about 60) still gives 0.
TEST_P(SkipFactorTest, RequestedRateBelowTheInputRateSkipsFrames) {
  const SkipCase& param = GetParam();
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // A channel-switching frame rate left over from before is reset by the pin, not used.
  device->m_nCustomAnalogVideoFrameRateProperty = 60;
  // Filter 2 is channel 1, so the skip properties below are read at index 1 or 1 + 8.
  HANDLE filter = OpenVideoFilter(2);
  HANDLE pin = CreateVideoPin(filter, param.range, param.avgTimePerFrame);
  // Which property holds the factor depends on the stream: the secondary stream uses the encoder
  // entry at channel + 8, raw 352x240 the analog entry, main H.264 the encoder entry at the
  // channel.
  ULONG skip = param.range == kX264_352x240   ? device->m_nCustomEncoderVideoSkipFrameRateProperty[1 + 8]
               : param.range == kYv12_352x240 ? device->m_nCustomAnalogVideoSkipFrameRateProperty[1]
                                              : device->m_nCustomEncoderVideoSkipFrameRateProperty[1];
  EXPECT_EQ(skip, param.expected);
  // The stale 60 written above is zeroed by pin creation whatever rate the pin asked for.
  EXPECT_EQ(device->m_nCustomAnalogVideoFrameRateProperty, 0u);
  Close({pin, filter});
}

// The lambda turns each case's name into the test name suffix, e.g.
// Rates/SkipFactorTest.RequestedRateBelowTheInputRateSkipsFrames/H264At15.
INSTANTIATE_TEST_SUITE_P(
    Rates, SkipFactorTest,
    ::testing::Values(SkipCase{"H264At30", kH264_704x480, 333667, 0x08000000},
                      SkipCase{"H264At15", kH264_704x480, 666667, 0x08000001},
                      SkipCase{"X264At15", kX264_352x240, 666667, 0x08000001},
                      SkipCase{"Yv12At10", kYv12_352x240, 1000000, 0x08000002},
                      SkipCase{"Yv12At60", kYv12_352x240, 166666, 0x08000000}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

TEST_F(VideoPinTest, FormatInstallsPrivateFramingWithTheQueueSettings) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE f0 = OpenVideoFilter(1), f1 = OpenVideoFilter(2), f2 = OpenVideoFilter(3);
  HANDLE h264 = CreateVideoPin(f0, kH264_352x240);
  // The queue size is read when a pin is created, so the YV12 704x480 pin gets 4 frames and the
  // pin created after it is reset to 0 gets 10.
  device->m_nCustomAnalogVideoQueueBufferSizeProperty = 4;
  HANDLE yv12 = CreateVideoPin(f1, kYv12_704x480);
  device->m_nCustomAnalogVideoQueueBufferSizeProperty = 0;
  HANDLE plain = CreateVideoPin(f2, kYv12_352x240);

  // The compressed pin was created before the queue size was touched; it gets 16 frames, and its
  // frame size is fixed at 352*240*3/2 = 126720 with zero stepping, so minimum and maximum
  // coincide.
  KS_FRAMING_ITEM compressed = Framing(h264);
  EXPECT_EQ(compressed.Frames, 16u);
  EXPECT_EQ(compressed.FramingRange.Range.MinFrameSize, 352u * 240 * 3 / 2);
  EXPECT_EQ(compressed.FramingRange.Range.MaxFrameSize, 352u * 240 * 3 / 2);
  EXPECT_EQ(compressed.PhysicalRange.MaxFrameSize, 352u * 240 * 3 / 2);
  EXPECT_EQ(compressed.FramingRange.Range.Stepping, 0u);
  KS_FRAMING_ITEM raw = Framing(yv12);
  EXPECT_EQ(raw.Frames, 4u);
  // 704*480*3/2 = 506880, the YV12 frame size for this range.
  EXPECT_EQ(raw.FramingRange.Range.MaxFrameSize, 506880u);
  KS_FRAMING_ITEM other = Framing(plain);
  EXPECT_EQ(other.Frames, 10u);
  EXPECT_EQ(other.FramingRange.Range.MaxFrameSize, 126720u);
  // Each pin's framing is its own copy.
  EXPECT_EQ(Framing(h264).Frames, 16u);
  // Pins close before their filters.
  Close({h264, yv12, plain, f0, f1, f2});
}

TEST_F(VideoPinTest, FormatThatDoesNotFitItsRangeIsRefused) {
  StartCard(BoardConfig::FourInput());
  HANDLE filter = OpenVideoFilter(1);
  Bytes format = NegotiatedFormat(filter, kVideoPinId, VideoRange(kYv12_704x480));
  auto* video = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
  // No range is 640 wide, so creation is refused with ERROR_NO_MATCH.
  video->VideoInfoHeader.bmiHeader.biWidth = 640;  // no 640-wide range
  HANDLE pin = nullptr;
  EXPECT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_NO_MATCH));
  video->VideoInfoHeader.bmiHeader.biWidth = 704;
  // Width is back at a valid 704, but an image size of 1 byte no longer agrees with the range and
  // is refused the same way.
  video->VideoInfoHeader.bmiHeader.biSizeImage = 1;
  EXPECT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_NO_MATCH));
  Close({filter});
}

// Formats an application may send instead of the one the intersection proposed. Each row changes
// one field of a negotiated format; the pin takes only what it streams, and what it takes leaves
// nothing in the pin context that could carry arithmetic past its type or a write past a buffer.
struct HostileFormat {
  const char* name;
  int range;
  // Rewrites one field, or one group of fields, of the negotiated format in place before creation.
  void (*change)(KS_DATAFORMAT_VIDEOINFOHEADER& format);
  // Whether creation must succeed; a refused row must also leave no handle and no occupied slot.
  bool accepted;
  ULONG slot;  // for an accepted format, on channel 0
};

class HostileFormatTest : public VideoPinTest, public ::testing::WithParamInterface<HostileFormat> {};

TEST_P(HostileFormatTest, PinTakesOnlyWhatItStreams) {
  const HostileFormat& row = GetParam();
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenVideoFilter(1);
  Bytes format = NegotiatedFormat(filter, kVideoPinId, VideoRange(row.range));
  // The change function treats the buffer as a full video header, so the negotiated format must be
  // at least that large before it is written.
  ASSERT_GE(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
  row.change(*reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data()));
  HANDLE pin = nullptr;
  const DWORD result = CreatePin(filter, kVideoPinId, format, &pin);
  // A refused row also fails if any slot stays occupied, which would show a creation that recorded
  // its slot before rejecting the format.
  if (!row.accepted) {
    EXPECT_NE(result, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(pin, nullptr);
    EXPECT_TRUE(OccupiedVideoSlots(device).empty());
    Close({filter});
    return;
  }
  ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{row.slot}));
  const VideoPinContext* context = VideoPinAt(device, row.slot);
  ASSERT_NE(context, nullptr);
  // Accepted durations run from 0 to 10'000'000'000 hundred-nanosecond units, 1000 seconds per
  // frame, as in the OneFramePer1000Seconds row; the two larger durations in the table are
  // refused.
  EXPECT_GE(context->AvgTimePerFrame, 0);
  EXPECT_LE(context->AvgTimePerFrame, 10'000'000'000LL);
  EXPECT_GT(context->Width, 0);
  EXPECT_GT(context->Height, 0);
  // The bound is three bytes per pixel, computed in ULONG; for the largest range used, 704*480*3 =
  // 1013760.
  EXPECT_LE(context->FrameSize, static_cast<ULONG>(context->Width) * static_cast<ULONG>(context->Height) * 3);
  Close({pin, filter});
}

// A 12-bit H.264 format and a 24-bit YV12 format are refused, and a zero bit count is accepted
// only for X264; a zero duration is accepted and a negative one refused; every negative height,
// the most negative LONG included, is refused at creation; a FormatSize ending 16 bytes past
// KSDATAFORMAT is refused although the buffer itself is full size.
INSTANTIATE_TEST_SUITE_P(
    Fields, HostileFormatTest,
    ::testing::Values(
        HostileFormat{"H264With12Bits", kH264_704x480, [](auto& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 12; },
                      false, 0},
        HostileFormat{"Yv12With24Bits", kYv12_704x480, [](auto& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 24; },
                      false, 0},
        HostileFormat{"X264WithNoBits", kX264_352x240, [](auto& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 0; },
                      true, 16},
        HostileFormat{"Yv12WithNoBits", kYv12_352x240, [](auto& f) { f.VideoInfoHeader.bmiHeader.biBitCount = 0; },
                      false, 0},
        HostileFormat{"FrameDurationNear8e17", kH264_704x480,
                      [](auto& f) { f.VideoInfoHeader.AvgTimePerFrame = 800'000'000'000'000'000LL; }, false, 0},
        HostileFormat{"LargestFrameDuration", kH264_704x480,
                      [](auto& f) { f.VideoInfoHeader.AvgTimePerFrame = 0x7FFFFFFFFFFFFFFFLL; }, false, 0},
        HostileFormat{"NegativeFrameDuration", kYv12_704x480,
                      [](auto& f) { f.VideoInfoHeader.AvgTimePerFrame = -333667; }, false, 0},
        HostileFormat{"OneFramePer1000Seconds", kH264_704x480,
                      [](auto& f) { f.VideoInfoHeader.AvgTimePerFrame = 10'000'000'000LL; }, true, 8},
        HostileFormat{"NoFrameDuration", kYv12_704x480, [](auto& f) { f.VideoInfoHeader.AvgTimePerFrame = 0; }, true,
                      0},
        HostileFormat{"TopDown", kYv12_704x480, [](auto& f) { f.VideoInfoHeader.bmiHeader.biHeight = -480; }, false,
                      0},
        HostileFormat{"MostNegativeHeight", kYv12_704x480,
                      [](auto& f) { f.VideoInfoHeader.bmiHeader.biHeight = static_cast<LONG>(0x80000000u); }, false,
                      0},
        HostileFormat{"NegativeWidth", kH264_352x240, [](auto& f) { f.VideoInfoHeader.bmiHeader.biWidth = -352; },
                      false, 0},
        HostileFormat{"HugeWidth", kYv12_352x240, [](auto& f) { f.VideoInfoHeader.bmiHeader.biWidth = 0x7FFFFFFF; },
                      false, 0},
        HostileFormat{"ImageSizeOfAnotherRange", kYv12_704x480,
                      [](auto& f) { f.VideoInfoHeader.bmiHeader.biSizeImage = 0xFFFFFFFFu; }, false, 0},
        HostileFormat{"RectanglesOutsideThePicture", kYv12_704x480,
                      [](auto& f) {
                        // Rectangle corners span the whole LONG range and creation still succeeds;
                        // the checks above then show none of it reached the width, height or frame
                        // size.
                        f.VideoInfoHeader.rcSource = {static_cast<LONG>(0x80000000u), -1, 0x7FFFFFFF, 0x7FFFFFFF};
                        f.VideoInfoHeader.rcTarget = {0x7FFFFFFF, 0x7FFFFFFF, static_cast<LONG>(0x80000000u), 0};
                      },
                      true, 0},
        HostileFormat{"ShorterThanItsHeader", kYv12_704x480,
                      [](auto& f) { f.DataFormat.FormatSize = sizeof(KSDATAFORMAT) + 16; }, false, 0},
        HostileFormat{"PlanesAndColoursIgnored", kYv12_352x240,
                      [](auto& f) {
                        // Planes, colours used and bit rate at their largest values are accepted,
                        // and the context checks still pass.
                        f.VideoInfoHeader.bmiHeader.biPlanes = 0xFFFF;
                        f.VideoInfoHeader.bmiHeader.biClrUsed = 0xFFFFFFFFu;
                        f.VideoInfoHeader.dwBitRate = 0xFFFFFFFFu;
                      },
                      true, 0}),
    [](const ::testing::TestParamInfo<HostileFormat>& info) { return std::string(info.param.name); });

// Parameterised by the state the pin is put in before the format change, so the change is tried
// while acquiring, paused and running.
class DynamicFormatTest : public VideoPinTest, public ::testing::WithParamInterface<KSSTATE> {};

TEST_P(DynamicFormatTest, WiderFormatOfAStreamingPinChangesTheStrideAndIsStillRefused) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenVideoFilter(1);
  Bytes format = NegotiatedFormat(filter, kVideoPinId, VideoRange(kYv12_704x480));
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  // Filter 1 is channel 0, so the raw pin sits at slot 0.
  ASSERT_EQ(SetState(pin, GetParam()), S_OK);
  VideoPinContext* context = VideoPinAt(device, 0);
  ASSERT_NE(context, nullptr);
  // Cleared so the checks below show whether a format change raises it again.
  context->Stream.RestartFlag = 0;

  auto* video = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
  // 768 wide against a 704x480 source: a row wider than the visible picture.
  video->VideoInfoHeader.bmiHeader.biWidth = 768;
  video->VideoInfoHeader.rcSource = {0, 0, 704, 480};
  video->VideoInfoHeader.rcTarget = {0, 0, 600, 480};
  // Every change in this test is refused with ERROR_BAD_COMMAND, yet some still update the
  // context; with a 600-wide target the stride stays 704.
  EXPECT_EQ(SetFormat(pin, format), HResultOf(ERROR_BAD_COMMAND));
  EXPECT_EQ(context->Stride, 704);  // the target no longer frames the picture

  video->VideoInfoHeader.rcTarget = {0, 0, 704, 480};
  EXPECT_EQ(SetFormat(pin, format), HResultOf(ERROR_BAD_COMMAND));
  // With the target matching the source, 768 becomes the stride while Width stays at the 704
  // picture width and the restart flag is raised, although the call reports failure.
  EXPECT_EQ(context->Stride, 768);
  EXPECT_EQ(context->Width, 704);
  EXPECT_FALSE(context->TopDown);
  EXPECT_EQ(context->Stream.RestartFlag, 1);

  // A negative height marks the picture top-down in the context even though this call is refused,
  // where the same height at creation gave no pin at all.
  video->VideoInfoHeader.bmiHeader.biHeight = -480;
  EXPECT_EQ(SetFormat(pin, format), HResultOf(ERROR_BAD_COMMAND));
  EXPECT_TRUE(context->TopDown);
  Close({pin, filter});
}

INSTANTIATE_TEST_SUITE_P(States, DynamicFormatTest, ::testing::Values(KSSTATE_RUN, KSSTATE_PAUSE, KSSTATE_ACQUIRE));

TEST_F(VideoPinTest, StateChangesDriveThePipelineAndRestartTheCounters) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // Filter 4 is channel 3, so the main H.264 pin is at slot 3 + 8 = 11.
  HANDLE filter = OpenVideoFilter(4);
  HANDLE pin = CreateVideoPin(filter, kH264_704x480);
  VideoPinContext* context = VideoPinAt(device, 3 + 8);
  ASSERT_NE(context, nullptr);
  StreamContext& stream = context->Stream;
  // Non-zero values so that each reset below is visible.
  stream.PictureCount = 5;
  stream.DropCount = 2;
  stream.Statistics.Counters[4] = 9;
  stream.Statistics.Values[2] = 9;
  stream.Statistics.FirstFrame = FALSE;

  // One call from stop to run gives all five pipeline operations, in this order.
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  EXPECT_EQ(PipelineRecorder::Operations(), (std::vector<std::string>{"Create", "Start", "Pause", "Pause", "Run"}));
  // Every recorded call carries this pin's stream context and the pin from the slot table.
  for (const PipelineCall& call : PipelineRecorder::Calls()) {
    EXPECT_EQ(call.stream, &stream);
    EXPECT_EQ(call.pin, device->m_pVideoPinTable[3 + 8]);
  }
  EXPECT_EQ(stream.PictureCount, 0u);  // ACQUIRE -> PAUSE
  EXPECT_EQ(stream.DropCount, 0u);
  EXPECT_EQ(stream.Statistics.Counters[4], 0u);
  EXPECT_EQ(stream.Statistics.Values[2], 0u);
  EXPECT_TRUE(stream.Statistics.FirstFrame);
  EXPECT_EQ(stream.RestartFlag, 1);

  // Pausing a running stream keeps its picture numbers but restarts its statistics.
  stream.PictureCount = 7;
  stream.Statistics.Counters[0] = 3;
  stream.Statistics.FirstFrame = FALSE;
  stream.RestartFlag = 0;
  // Clearing the recorder makes the next expectation cover only the next transition.
  PipelineRecorder::Clear();
  // Run to pause records a single Pause; the picture number survives while the statistics, the
  // first-frame mark and the restart flag are reset.
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);
  EXPECT_EQ(PipelineRecorder::Operations(), (std::vector<std::string>{"Pause"}));
  EXPECT_EQ(stream.PictureCount, 7u);
  EXPECT_EQ(stream.Statistics.Counters[0], 0u);
  EXPECT_TRUE(stream.Statistics.FirstFrame);
  EXPECT_EQ(stream.RestartFlag, 1);

  PipelineRecorder::Clear();
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), S_OK);
  // Pause to stop records Pause, Stop and Destroy, undoing the Create and Start of the run
  // sequence.
  EXPECT_EQ(PipelineRecorder::Operations(), (std::vector<std::string>{"Pause", "Stop", "Destroy"}));
  Close({pin, filter});
}

TEST_F(VideoPinTest, DroppedFramesReportsThePictureAndDropCountsAndTheFrameSize) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenVideoFilter(1);
  HANDLE pin = CreateVideoPin(filter, kYv12_704x480);
  VideoPinContext* context = VideoPinAt(device, 0);
  ASSERT_NE(context, nullptr);
  // Planted counts the property must report back unchanged.
  context->Stream.PictureCount = 42;
  context->Stream.DropCount = 3;

  // The request is the whole 48-byte structure, as the answer is.
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S request{};
  request.Property = {PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT, KSPROPERTY_TYPE_GET};
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S answer{};
  ULONG returned = 0;
  ASSERT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, &answer, sizeof answer,
                                       &returned),
            S_OK);
  EXPECT_EQ(returned, 48u);
  EXPECT_EQ(answer.PictureNumber, 42);
  EXPECT_EQ(answer.DropCount, 3);
  // 704*480*3/2 = 506880, this pin's YV12 frame size.
  EXPECT_EQ(answer.AverageFrameSize, 506880u);

  // Too short a buffer is refused before the handler; none at all asks for the size.
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, &answer, 40, &returned),
            HResultOf(ERROR_INSUFFICIENT_BUFFER));
  // With no output buffer the call fails with ERROR_MORE_DATA yet still reports the 48 bytes
  // needed.
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, nullptr, 0, &returned),
            HResultOf(ERROR_MORE_DATA));
  EXPECT_EQ(returned, 48u);
  // An input holding only the KSPROPERTY header, shorter than the full structure, is refused with
  // ERROR_INVALID_USER_BUFFER.
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request.Property, sizeof request.Property, &answer,
                                       sizeof answer, &returned),
            HResultOf(ERROR_INVALID_USER_BUFFER));
  // Another id in the same property set is not answered; only a failure is required, not a
  // particular code.
  request.Property.Id = 1;
  EXPECT_NE(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, &answer, sizeof answer,
                                       &returned),
            S_OK);
  Close({pin, filter});
}

// Every raw slot of this board is one input's preview: multi-instance mode, with or without the
// multi-channel switch, keeps each pin on its own input's slot.
TEST_F(VideoPinTest, MultiInstanceModeKeepsEveryPinOnItsOwnInputsSlot) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // Multi-instance mode stays on for both passes; only the multi-channel switch changes.
  device->m_nCustomInstancesPossibleProperty = 1;
  for (ULONG multiChannel : {0u, 1u}) {
    SCOPED_TRACE(multiChannel != 0 ? "multi-channel" : "single channel group");
    device->m_nCustomAnalogVideoMultiChannelSupportProperty = multiChannel;
    // Two filters on channel 3 and one each on channels 2 and 1, opened afresh each pass.
    HANDLE f3 = OpenVideoFilter(4), f3b = OpenVideoFilter(4), f2 = OpenVideoFilter(3), f1 = OpenVideoFilter(2);
    HANDLE a = CreateVideoPin(f3, kYv12_352x240);
    HANDLE b = CreateVideoPin(f3b, kH264_704x480);  // compressed pins keep their channel
    HANDLE c = CreateVideoPin(f2, kYv12_704x480);
    HANDLE d = CreateVideoPin(f1, kYv12_352x240);
    // Raw pins sit at 3, 2 and 1, their own channels, and the compressed pin at 3 + 8, in both
    // passes.
    EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{1, 2, 3, 3 + 8}));
    // Switch table A is zero after these creations in both passes.
    EXPECT_EQ(device->m_nCustomAnalogVideoSwitchResolutionTablePropertyA, 0u);
    // Channel 2's preview entry records the 704x480 raw pin created on it.
    EXPECT_EQ(device->m_nCustomPreviewVideoResolutionProperty[2], kPending | 704u << 12 | 480u);
    // Closing everything frees the slots, so the second pass starts with none occupied.
    Close({a, b, c, d, f3, f3b, f2, f1});
  }
}

TEST_F(VideoPinTest, PinCreationThatRunsOutOfPoolLeavesNoTrace) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenVideoFilter(1);
  Bytes format = NegotiatedFormat(filter, kVideoPinId, VideoRange(kYv12_704x480));
  // Counted before the fault so the comparison below shows that whatever creation allocated under
  // this tag before failing was freed.
  std::size_t before = ksim::pool::OutstandingBlocks(kDeviceTag);
  // Allocations under the device tag fail until ClearFaults.
  ksim::pool::FailTag(kDeviceTag);
  HANDLE pin = nullptr;
  // An exhausted pool gives ERROR_NO_SYSTEM_RESOURCES, the same code as a full slot bank.
  EXPECT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  ksim::pool::ClearFaults();
  EXPECT_TRUE(OccupiedVideoSlots(device).empty());
  EXPECT_EQ(ksim::pool::OutstandingBlocks(kDeviceTag), before);
  // The same format on the same filter succeeds once faults are cleared, so the failed attempt
  // left nothing behind that blocks it.
  ASSERT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  Close({pin, filter});
}

}  // namespace
}  // namespace ks_dispatch_test
