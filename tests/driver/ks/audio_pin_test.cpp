// The audio capture pin through the door: its entry and slot, chunk size and staging buffer,
// framing, formats in other states than STOP, and the DirectSound message.
#include <algorithm>

#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {
namespace {

// Adds nothing to the capture fixture; each test starts its own card.
class AudioPinTest : public CaptureDispatchTest {};

// The message has no line end of its own, so it may lead whatever line is printed next.
bool Printed(const std::string& text) {
  // The unfinished text is added as one more line, so a message still waiting for its line end is
  // found too. rfind(text, 0) == 0 tests that a line starts with text.
  std::vector<std::string> lines = ksim::DebugLog::Lines();
  lines.push_back(ksim::DebugLog::PendingText());
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(text, 0) == 0; });
}

TEST_F(AudioPinTest, MonoPinTakesItsChannelsEntryWithFixedChunksAndThirtyTwoFramesOf64K) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // Two handles on the same audio filter instance, so that a second pin on the same channel can be
  // tried below.
  HANDLE filter = OpenAudioFilter(3);
  HANDLE second = OpenAudioFilter(3);
  Bytes format = NegotiatedFormat(filter, kAudioPinId, MonoAudioRange(0));
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter, kAudioPinId, format, &pin), static_cast<DWORD>(ERROR_SUCCESS));

  // Filter instance 3 lands on entry 2. The later test puts instance 1 on entry 0.
  EXPECT_EQ(OccupiedAudioEntries(device), (std::vector<ULONG>{2}));
  AudioPinContext* context = AudioPinAt(device, 2);
  ASSERT_NE(context, nullptr);
  // The stream slot is 24 plus the audio entry, here 26.
  EXPECT_EQ(context->Stream.StreamSlot, 24u + 2);
  EXPECT_EQ(context->Stream.Device, device);
  EXPECT_EQ(context->Stream.Pin, device->m_pAudioPinTable[2]);
  EXPECT_EQ(context->Channels, 1);
  EXPECT_EQ(context->BitsPerSample, 16);
  // Mono range 0 is expected at 16000 samples per second; range 1 gives 8000 in a later test.
  EXPECT_EQ(context->SamplesPerSecond, 16000u);
  EXPECT_EQ(context->ChunkSize, 1024u);
  ASSERT_NE(context->Staging, nullptr);
  EXPECT_TRUE(std::all_of(context->Staging, context->Staging + kAudioStagingSize, [](UCHAR b) { return b == 0; }));

  KS_FRAMING_ITEM framing = Framing(pin);
  // 32 frames, each exactly 65536 bytes.
  EXPECT_EQ(framing.Frames, 32u);
  EXPECT_EQ(framing.FramingRange.Range.MinFrameSize, 65536u);
  EXPECT_EQ(framing.FramingRange.Range.MaxFrameSize, 65536u);
  EXPECT_EQ(framing.PhysicalRange.MaxFrameSize, 65536u);

  // One pin per channel; the state of a pin decides whether it takes a format.
  HANDLE refused = nullptr;
  EXPECT_EQ(CreatePin(second, kAudioPinId, format, &refused), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);
  // A format is refused while the pin is in PAUSE and taken again once it is back in STOP.
  EXPECT_EQ(SetFormat(pin, format), HResultOf(ERROR_BAD_COMMAND));
  ASSERT_EQ(SetState(pin, KSSTATE_STOP), S_OK);
  // Reset by hand, so the check below proves that the format change itself set the flag.
  context->Stream.RestartFlag = 0;
  EXPECT_EQ(SetFormat(pin, NegotiatedFormat(filter, kAudioPinId, MonoAudioRange(1))), S_OK);
  EXPECT_EQ(context->Stream.RestartFlag, 1);

  Close({pin});
  // Closing the pin must free its entry before the filters are closed.
  EXPECT_TRUE(OccupiedAudioEntries(device).empty());
  Close({filter, second});
}

TEST_F(AudioPinTest, MultiInstanceModeKeepsEveryPinOnItsOwnInputsEntry) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  // The property is written directly on the device after start; even so, each pin stays on its own
  // input's entry.
  device->m_nCustomInstancesPossibleProperty = 1;
  HANDLE third = OpenAudioFilter(3), first = OpenAudioFilter(1);
  HANDLE a = nullptr, b = nullptr;
  ASSERT_EQ(CreatePin(third, kAudioPinId, NegotiatedFormat(third, kAudioPinId, MonoAudioRange(0)), &a),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(CreatePin(first, kAudioPinId, NegotiatedFormat(first, kAudioPinId, MonoAudioRange(0)), &b),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(OccupiedAudioEntries(device), (std::vector<ULONG>{0, 2}));
  Close({a, b, third, first});
}

TEST_F(AudioPinTest, StateChangesRestartTheSampleCountersAndTheCardsAudioTotals) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenAudioFilter(1);
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter, kAudioPinId, NegotiatedFormat(filter, kAudioPinId, MonoAudioRange(1)), &pin),
            static_cast<DWORD>(ERROR_SUCCESS));
  AudioPinContext* context = AudioPinAt(device, 0);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->SamplesPerSecond, 8000u);
  // Seeded with non-zero values, so the resets below can be seen.
  context->SampleCounters[0] = context->SampleCounters[1] = 11;
  device->m_nCustomAnalogAudioTotalOutputFrames = 5;
  device->m_nCustomAnalogAudioTotalOutputBytes = 5;

  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  // The recorder was cleared in SetUp, so this is every pipeline call the pin has caused so far,
  // in order.
  EXPECT_EQ(PipelineRecorder::Operations(), (std::vector<std::string>{"Create", "Start", "Pause", "Pause", "Run"}));
  EXPECT_EQ(PipelineRecorder::Calls().front().stream, &context->Stream);
  EXPECT_EQ(context->SampleCounters[0], 0u);
  EXPECT_EQ(context->SampleCounters[1], 0u);
  EXPECT_EQ(device->m_nCustomAnalogAudioTotalOutputFrames, 0u);

  // The counter is seeded again to show that going from RUN to PAUSE leaves the sample counters
  // alone but still zeroes the card's output byte total.
  context->SampleCounters[0] = 11;
  device->m_nCustomAnalogAudioTotalOutputBytes = 7;
  ASSERT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);
  EXPECT_EQ(context->SampleCounters[0], 11u);
  EXPECT_EQ(device->m_nCustomAnalogAudioTotalOutputBytes, 0u);
  Close({pin, filter});
}

TEST_F(AudioPinTest, DirectSoundStereoPinUsesTwoKilobyteChunksAndSaysSo) {
  // The setting goes into the driver key before the card starts. Filter instance 2 then takes
  // entry 1, with stereo chunks of 2048 bytes.
  CDevice* device = StartCard(BoardConfig::FourInput(), {{"CustomAnalogAudioDirectSoundPatchProperty", 2}});
  ASSERT_NE(device, nullptr);
  HANDLE filter = OpenAudioFilter(2);
  Bytes format = NegotiatedFormat(filter, kAudioPinId, AudioCaptureRanges(2).ranges[0]);
  HANDLE pin = nullptr;
  ASSERT_EQ(CreatePin(filter, kAudioPinId, format, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  AudioPinContext* context = AudioPinAt(device, 1);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->ChunkSize, 2048u);
  EXPECT_TRUE(Printed("[DIRECTSOUND][ 2, 2, 16, 48000 ]"));
  Close({pin, filter});
}

}  // namespace
}  // namespace ks_dispatch_test
