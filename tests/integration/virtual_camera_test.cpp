// The virtual camera end to end: an application creates the sections of a channel, maps them
// through the custom property set and pushes frames and sound, while another reads them from the
// virtual capture filters. Hostile sections, other processes and removal leave nothing mapped,
// locked or open.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>

#include <unistd.h>

#include "driver/pipeline/streams/capture_pipeline.h"
#include "platform/kernel/process/process_context.h"
#include "platform/kernel/section/mdl.h"
#include "platform/kernel/section/shm_name.h"
#include "platform/kernel/section/zw_section.h"
#include "tests/driver/ks/capture_dispatch_fixture.h"
#include "tests/integration/capture_fixture.h"
#include "tools/feed/feed_sections.h"

namespace {

using ks_dispatch_test::CaptureDispatchTest;
using sim::tw5864::BoardConfig;

constexpr unsigned kWidth = 704;
constexpr unsigned kHeight = 480;
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3 / 2;  // 506880
constexpr LONGLONG kFramePeriod = 333667;
constexpr double kBlockPeriod = 1024 * 1e7 / 48000;  // 213333.3
constexpr ULONG kAudioReadSize = 3840;            // 20 ms of 48 kHz stereo

bool Yv12Of(const KSDATARANGE& range, LONG height) {
  return integration::IsYv12(range) &&
         reinterpret_cast<const KS_DATARANGE_VIDEO&>(range).VideoInfoHeader.bmiHeader.biHeight == height;
}

class VirtualCameraTest : public CaptureDispatchTest {
 protected:
  void SetUp() override {
    // Sections of this run only: a run that was killed cannot hand its sections to this one.
    ASSERT_TRUE(ksim::SetSharedMemoryPrefix("capdrv-vcam-" + std::to_string(::getpid())));
    CaptureDispatchTest::SetUp();
    device_ = StartCard(BoardConfig::FourInput(), {{"CustomVirtualCaptureDeviceProperty", 1}});
    ASSERT_NE(device_, nullptr);
    device_->m_pStreamPipeline = &g_Tw5864CapturePipeline;
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
    videoFilter_ = ksuser::FindDeviceInterface(KSCATEGORY_VIDEO, VirtualGuid(kKindVirtualVideoCapture))->path;
    audioFilter_ = ksuser::FindDeviceInterface(KSCATEGORY_AUDIO, VirtualGuid(kKindVirtualAudioCapture))->path;
    ASSERT_EQ(ksuser::OpenDevice(videoFilter_, &control_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    if (control_ != nullptr) ksuser::CloseHandle(control_);
    ksuser::CloseHandle(clock_);
    CaptureDispatchTest::TearDown();
    EXPECT_EQ(ksim::MappedViewReportAllProcesses(), "");
    EXPECT_EQ(ksim::OutstandingMdlReport(), "");
    EXPECT_EQ(ksim::RemoveSharedSections(), 0u);
  }
  static GUID VirtualGuid(UCHAR kind) { return FamilyInstanceGuid(1, GuidClass::kFilter, kind); }

  void OpenVideo(integration::Recorder* recorder, capture::PinStream* pin, LONG height = kHeight) {
    ASSERT_EQ(pin->Open({videoFilter_, 0, [height](const KSDATARANGE& r) { return Yv12Of(r, height); }, true, 4,
                         clock_}),
              "");
    pin->Start(std::ref(*recorder));
  }
  void OpenAudio(integration::Recorder* recorder, capture::PinStream* pin) {
    ASSERT_EQ(pin->Open({audioFilter_, 0, [](const KSDATARANGE&) { return true; }, false, 4, clock_, {},
                         kAudioReadSize}),
              "");
    pin->Start(std::ref(*recorder));
  }
  void Set(ULONG id, ULONG value, HANDLE filter = nullptr) {
    EXPECT_EQ(feed::SetVirtualCamera(filter != nullptr ? filter : control_, id, value),
              static_cast<DWORD>(ERROR_SUCCESS));
  }
  void RunFor(LONGLONG ticks) {
    LARGE_INTEGER interval;
    interval.QuadPart = -ticks;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }
  void RunUntil(LONGLONG time) {
    if (time > clock().Now()) RunFor(time - clock().Now());
  }

  CDevice* device_ = nullptr;
  HANDLE clock_ = nullptr;
  HANDLE control_ = nullptr;
  std::u16string videoFilter_;
  std::u16string audioFilter_;
};

// Zero crossings of the left channel give the tone's frequency.
double ToneFrequency(const std::vector<std::int16_t>& left, unsigned rate) {
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < left.size(); ++i) crossings += (left[i - 1] < 0) != (left[i] < 0);
  return crossings / 2.0 / (static_cast<double>(left.size()) / rate);
}

TEST_F(VirtualCameraTest, TenSecondsFedComeOutFrameForFrameWithTheTone) {
  feed::FeedSection video;
  feed::FeedSection audio;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes)) << video.error();
  ASSERT_TRUE(audio.Create(false, 0, 4096)) << audio.error();
  Set(feed::kVideoProperty, feed::kMap);
  Set(feed::kAudioProperty, feed::kMap);
  integration::Recorder videoRecorder(clock());
  integration::Recorder audioRecorder(clock());
  capture::PinStream videoPin;
  capture::PinStream audioPin;
  OpenVideo(&videoRecorder, &videoPin);
  OpenAudio(&audioRecorder, &audioPin);
  RunFor(kFramePeriod);

  const LONGLONG start = clock().Now();
  std::vector<std::uint8_t> frame;
  std::vector<std::uint8_t> pcm;
  std::uint32_t frames = 0;
  std::uint64_t blocks = 0;
  while (frames < 300) {
    const LONGLONG nextFrame = start + static_cast<LONGLONG>(frames) * kFramePeriod;
    const LONGLONG nextBlock = start + std::llround(static_cast<double>(blocks) * kBlockPeriod);
    if (nextBlock < nextFrame) {
      RunUntil(nextBlock);
      feed::MakeTone(1000.0, 48000, blocks * 1024, 1024, &pcm);
      audio.Write(pcm.data(), pcm.size());
      Set(feed::kAudioProperty, feed::kPush);
      ++blocks;
    } else {
      RunUntil(nextFrame);
      feed::MakePatternFrame(frames, kWidth, kHeight, &frame);
      video.Write(frame.data(), frame.size());
      Set(feed::kVideoProperty, feed::kPush);
      ++frames;
    }
  }
  RunFor(kFramePeriod);
  videoPin.Stop();
  audioPin.Stop();
  Set(feed::kVideoProperty, feed::kUnmap);
  Set(feed::kAudioProperty, feed::kUnmap);

  std::vector<integration::Received> pictures = videoRecorder.Take();
  ASSERT_EQ(pictures.size(), 300u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    ASSERT_EQ(pictures[i].data.size(), kFrameBytes);
    feed::MakePatternFrame(static_cast<std::uint32_t>(i), kWidth, kHeight, &frame);
    EXPECT_EQ(feed::ReadPatternNumber(pictures[i].data.data(), kWidth, kHeight), static_cast<long>(i));
    EXPECT_TRUE(pictures[i].data == frame) << "picture " << i;
    EXPECT_NE(pictures[i].header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID, 0u);
    EXPECT_EQ(pictures[i].frame_info.PictureNumber, static_cast<LONGLONG>(i + 1));
    if (i > 1) {
      const LONGLONG step = pictures[i].header.PresentationTime.Time - pictures[i - 1].header.PresentationTime.Time;
      EXPECT_NEAR(step, kFramePeriod, 10000) << "picture " << i;
      EXPECT_EQ(pictures[i].header.Duration, kFramePeriod);
    }
  }

  std::vector<std::int16_t> left;
  for (const integration::Received& packet : audioRecorder.Take()) {
    for (std::size_t at = 0; at + 4 <= packet.data.size(); at += 4) {
      std::int16_t sample;
      std::memcpy(&sample, packet.data.data() + at, sizeof sample);
      left.push_back(sample);
    }
  }
  ASSERT_GT(left.size(), 48000u * 9);
  EXPECT_NEAR(ToneFrequency(left, 48000), 1000.0, 10.0);
}

// What a push of one payload into a running pin delivers.
struct PayloadCase {
  const char* name;
  LONG height;               // of the pin
  std::size_t sectionBytes;  // payload room after the header
  std::size_t written;       // bytes of pattern written
  std::uint32_t declared;    // the header's payload size
  bool picture;              // true: the pattern arrives, else the no-signal screen
  std::size_t delivered;
};

class VirtualPayloadTest : public VirtualCameraTest, public ::testing::WithParamInterface<PayloadCase> {};

TEST_P(VirtualPayloadTest, PushDeliversThePictureOrTheNoSignalScreen) {
  const PayloadCase& c = GetParam();
  const unsigned height = static_cast<unsigned>(c.height);
  feed::FeedSection video;
  ASSERT_TRUE(video.Create(true, 0, c.sectionBytes));
  std::vector<std::uint8_t> frame;
  feed::MakePatternFrame(7, kWidth, height, &frame);
  frame.resize(std::max(frame.size(), c.written), 0x55);
  video.Write(frame.data(), std::min(c.written, c.sectionBytes));
  video.SetDeclaredSize(c.declared);
  Set(feed::kVideoProperty, feed::kMap);
  integration::Recorder recorder(clock());
  capture::PinStream pin;
  OpenVideo(&recorder, &pin, c.height);
  RunFor(kFramePeriod);
  Set(feed::kVideoProperty, feed::kPush);
  RunFor(kFramePeriod);
  pin.Stop();
  Set(feed::kVideoProperty, feed::kUnmap);

  std::vector<integration::Received> got = recorder.Take();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].data.size(), c.delivered);
  if (c.picture) {
    EXPECT_EQ(std::memcmp(got[0].data.data(), frame.data(), c.delivered), 0);
    return;
  }
  // The card in the centre of a black picture: rows 120-359, columns 192-511 of the luma.
  const std::uint8_t* y = got[0].data.data();
  EXPECT_EQ(y[0], 0x00);
  EXPECT_EQ(y[kWidth * height - 1], 0x00);
  EXPECT_EQ(y[119 * kWidth + 352], 0x00);
  EXPECT_EQ(y[360 * kWidth + 352], 0x00);
  EXPECT_EQ(y[240 * kWidth + 191], 0x00);
  EXPECT_EQ(y[240 * kWidth + 512], 0x00);
  EXPECT_NE(y[120 * kWidth + 192], 0x00);
  EXPECT_NE(y[359 * kWidth + 511], 0x00);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, VirtualPayloadTest,
    ::testing::Values(
        PayloadCase{"WholeFrame", 480, kFrameBytes, kFrameBytes, kFrameBytes, true, kFrameBytes},
        // 614400 bytes into the 608256-byte buffer of a 704 x 576 pin: clipped to the buffer.
        PayloadCase{"LargerThanTheBuffer", 576, 614400, 614400, 614400, true, 608256},
        PayloadCase{"ShortPayload", 480, kFrameBytes, 1000, 1000, false, kFrameBytes},
        PayloadCase{"EmptyPayload", 480, kFrameBytes, 0, 0, false, kFrameBytes},
        // A size beyond the section: only what the view holds is read, and that is no whole picture.
        PayloadCase{"ClaimsMoreThanTheView", 480, 4096, 4096, 0xFFFFFF00u, false, kFrameBytes},
        // A section smaller than its own header.
        PayloadCase{"SectionUnderTheHeader", 480, 0, 0, 0, false, kFrameBytes}),
    [](const ::testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

// A capture application numbers the card's own filters by input; the virtual twins come after
// them, not between them.
TEST_F(VirtualCameraTest, CaptureFiltersListTheCardsInputsFirstThenTheVirtualFilters) {
  for (const auto& [category, hardware, virtualKind] :
       {std::tuple{KSCATEGORY_VIDEO, kKindVideoCapture, kKindVirtualVideoCapture},
        std::tuple{KSCATEGORY_AUDIO, kKindAudioCapture, kKindVirtualAudioCapture}}) {
    const std::vector<ksuser::DeviceInterface> filters = capture::CaptureFilters(category);
    ASSERT_EQ(filters.size(), 8u);
    for (std::size_t i = 0; i < filters.size(); ++i) {
      SCOPED_TRACE("filter " + std::to_string(i));
      const ULONG instance = static_cast<ULONG>(i % 4 + 1);
      EXPECT_TRUE(IsEqualGUID(filters[i].reference_guid,
                              FamilyInstanceGuid(instance, GuidClass::kFilter, i < 4 ? hardware : virtualKind)));
    }
  }
}

TEST_F(VirtualCameraTest, PushBeforeMapAfterUnmapAndUnmapTwiceDeliverNothing) {
  feed::FeedSection video;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  std::vector<std::uint8_t> frame;
  feed::MakePatternFrame(1, kWidth, kHeight, &frame);
  video.Write(frame.data(), frame.size());
  integration::Recorder recorder(clock());
  capture::PinStream pin;
  OpenVideo(&recorder, &pin);
  RunFor(kFramePeriod);
  Set(feed::kVideoProperty, feed::kPush);  // before map
  Set(feed::kVideoProperty, feed::kMap);
  Set(feed::kVideoProperty, feed::kUnmap);
  Set(feed::kVideoProperty, feed::kPush);  // after unmap
  Set(feed::kVideoProperty, feed::kUnmap);
  Set(feed::kVideoProperty, feed::kUnmap);
  Set(feed::kVideoProperty, 7);  // no such value
  RunFor(kFramePeriod);
  EXPECT_EQ(recorder.size(), 0u);
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 0u);
  pin.Stop();
}

// A map the driver cannot make is answered as a failure the application sees; nothing stays
// mapped, and later pushes deliver nothing.
TEST_F(VirtualCameraTest, AMapOfAMissingSectionFailsAndKeepsNothing) {
  integration::Recorder recorder(clock());
  capture::PinStream pin;
  OpenVideo(&recorder, &pin);
  RunFor(kFramePeriod);
  EXPECT_EQ(feed::SetVirtualCamera(control_, feed::kVideoProperty, feed::kMap), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(feed::SetVirtualCamera(control_, feed::kAudioProperty, feed::kMap), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(device_->m_VirtualVideoSection.Section, nullptr);
  Set(feed::kVideoProperty, feed::kPush);
  Set(feed::kVideoProperty, feed::kUnmap);
  RunFor(kFramePeriod);
  EXPECT_EQ(recorder.size(), 0u);
  // A section under another prefix is no section of this machine's either.
  feed::FeedSection video;
  const std::string ours = ksim::SharedMemoryPrefix();
  ASSERT_TRUE(ksim::SetSharedMemoryPrefix(ours + "-elsewhere"));
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  ASSERT_TRUE(ksim::SetSharedMemoryPrefix(ours));
  EXPECT_EQ(feed::SetVirtualCamera(control_, feed::kVideoProperty, feed::kMap), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 0u);
  EXPECT_EQ(ksim::OutstandingMdlCount(), 0u);
  pin.Stop();
}

TEST_F(VirtualCameraTest, MappingIsReadOnlyOnceAndUnmappedInItsOwnProcess) {
  feed::FeedSection video;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  Set(feed::kVideoProperty, feed::kMap);
  Set(feed::kVideoProperty, feed::kMap);  // the first mapping is released, not leaked
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 1u);
  EXPECT_EQ(ksim::OutstandingMdlCount(), 1u);
  ASSERT_NE(device_->m_VirtualVideoSection.Mdl, nullptr);
  EXPECT_EQ(device_->m_VirtualVideoSection.Mdl->MdlFlags & MDL_WRITE_OPERATION, 0);  // locked for reading
  EXPECT_EQ(device_->m_VirtualVideoSection.Owner->UniqueProcessId, ksuser::kDefaultProcessId);
  {
    // Another process unmaps: the view goes from the process that mapped it.
    ksuser::ProcessScope other(ksuser::kDefaultProcessId + 1);
    HANDLE filter = nullptr;
    ASSERT_EQ(ksuser::OpenDevice(videoFilter_, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    Set(feed::kVideoProperty, feed::kUnmap, filter);
    ksuser::CloseHandle(filter);
  }
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 0u);
  EXPECT_EQ(ksim::OutstandingMdlCount(), 0u);
}

TEST_F(VirtualCameraTest, AProcessThatEndsTakesItsMappingWithIt) {
  feed::FeedSection video;
  feed::FeedSection audio;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  ASSERT_TRUE(audio.Create(false, 0, 4096));
  {
    ksuser::ProcessScope feeder(ksuser::kDefaultProcessId + 2);
    HANDLE filter = nullptr;
    ASSERT_EQ(ksuser::OpenDevice(videoFilter_, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    Set(feed::kVideoProperty, feed::kMap, filter);
    Set(feed::kAudioProperty, feed::kMap, filter);
    EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 2u);
    ksuser::CloseProcessHandles();
  }
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 0u);
  EXPECT_EQ(ksim::OutstandingMdlCount(), 0u);
}

TEST_F(VirtualCameraTest, RemovalWhileMappedReleasesEverything) {
  feed::FeedSection video;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  Set(feed::kVideoProperty, feed::kMap);
  ASSERT_EQ(ksim::MappedViewCountAllProcesses(), 1u);
  // The card goes while the feeder still holds its handle; the handle's close releases the section
  // (removal itself waits for the last handle, and releases whatever is left).
  ASSERT_EQ(host_->pnp().SurpriseRemove(host_->node(0)), STATUS_SUCCESS);
  EXPECT_NE(feed::SetVirtualCamera(control_, feed::kVideoProperty, feed::kPush), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ksuser::CloseHandle(control_), static_cast<DWORD>(ERROR_SUCCESS));
  control_ = nullptr;
  EXPECT_EQ(ksim::MappedViewCountAllProcesses(), 0u);
  ASSERT_EQ(host_->pnp().Remove(host_->node(0)), STATUS_SUCCESS);
  EXPECT_EQ(ksim::OutstandingMdlCount(), 0u);
}

TEST_F(VirtualCameraTest, AudioPushWithoutAQueuedBufferReturnsAtOnce) {
  feed::FeedSection audio;
  ASSERT_TRUE(audio.Create(false, 0, 1 << 20));
  std::vector<std::uint8_t> pcm;
  feed::MakeTone(440.0, 48000, 0, (1 << 20) / 4, &pcm);
  audio.Write(pcm.data(), pcm.size());
  Set(feed::kAudioProperty, feed::kMap);
  const LONGLONG before = clock().Now();
  Set(feed::kAudioProperty, feed::kPush);  // no pin at all
  integration::Recorder recorder(clock());
  capture::PinStream pin;
  OpenAudio(&recorder, &pin);
  RunFor(kFramePeriod);
  Set(feed::kAudioProperty, feed::kPush);  // a megabyte into the queued reads: the rest is dropped
  EXPECT_LT(clock().Now() - before, 2 * kFramePeriod);
  RunFor(kFramePeriod);
  pin.Stop();
  // The four queued reads are filled; reads the application queued again while the push ran may
  // be filled too (the completion thread re-queues while the push copies: how many depends on how
  // the threads are scheduled, some 30-50 on a loaded machine), but the push never waits for one,
  // which would fill every one of the megabyte's 256 reads.
  EXPECT_GE(recorder.size(), 4u);
  EXPECT_LT(recorder.size(), 128u);
  for (const integration::Received& packet : recorder.Take()) EXPECT_EQ(packet.data.size(), kAudioReadSize);
  Set(feed::kAudioProperty, feed::kUnmap);
}

TEST_F(VirtualCameraTest, ChannelZeroMainStreamAndTheVirtualPinStreamTogether) {
  feed::FeedSection video;
  ASSERT_TRUE(video.Create(true, 0, kFrameBytes));
  Set(feed::kVideoProperty, feed::kMap);
  integration::Recorder virtualRecorder(clock());
  integration::Recorder h264Recorder(clock());
  capture::PinStream virtualPin;
  capture::PinStream h264Pin;
  OpenVideo(&virtualRecorder, &virtualPin);
  const auto h264Filter = ksuser::FindDeviceInterface(KSCATEGORY_VIDEO, ks_dispatch_test::VideoFilter(1));
  ASSERT_TRUE(h264Filter.has_value());
  ASSERT_EQ(h264Pin.Open({h264Filter->path, 0,
                          [](const KSDATARANGE& r) {
                            return r.SubFormat == MEDIASUBTYPE_H264 &&
                                   reinterpret_cast<const KS_DATARANGE_VIDEO&>(r).VideoInfoHeader.bmiHeader.biWidth ==
                                       704;
                          },
                          true, 4, clock_}),
            "");
  h264Pin.Start(std::ref(h264Recorder));
  std::vector<std::uint8_t> frame;
  for (std::uint32_t n = 0; n < 60; ++n) {
    RunFor(kFramePeriod);
    feed::MakePatternFrame(n, kWidth, kHeight, &frame);
    video.Write(frame.data(), frame.size());
    Set(feed::kVideoProperty, feed::kPush);
  }
  RunFor(kFramePeriod);
  virtualPin.Stop();
  h264Pin.Stop();
  Set(feed::kVideoProperty, feed::kUnmap);
  std::vector<integration::Received> pictures = virtualRecorder.Take();
  ASSERT_EQ(pictures.size(), 60u);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    EXPECT_EQ(feed::ReadPatternNumber(pictures[i].data.data(), kWidth, kHeight), static_cast<long>(i));
  }
  std::vector<integration::Received> packets = h264Recorder.Take();
  EXPECT_GE(packets.size(), 55u);
  for (const integration::Received& packet : packets) {
    ASSERT_GE(packet.data.size(), 4u);
    EXPECT_EQ(packet.data[0] | packet.data[1], 0);  // every packet starts with a start code
  }
}

}  // namespace
