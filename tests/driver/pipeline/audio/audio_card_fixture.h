// A card model with the slice of a started device that the audio path needs (chip initialised,
// audio inputs enabled as the video start enables them) and capture pins on the audio slots. The
// test thread stands in for the interrupt service, the deferred call and the completion thread:
// it serves the card's audio interrupts one input at a time, hands each to the audio branch of the
// event handler with the first queued buffer of every audio slot, and runs the fill step on every
// buffer the branch completes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "driver/core/device.h"
#include "driver/pipeline/audio/audio_pin_state.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/card.h"
#include "tests/support/card_device_fixture.h"
#include "tests/support/fake_reference_clock.h"

namespace audio_testing {

// One completed buffer as the application receives it.
struct DeliveredPacket {
  std::vector<SHORT> samples;  // DataUsed bytes
  ULONG options = 0;
  LONGLONG time = 0;
  LONGLONG duration = 0;
  ULONGLONG sequence = 0;
  LONGLONG clockAtCompletion = 0;  // the pin's clock when the buffer completed
};

// A capture pin on slot 24 + input with one buffer that is always queued again after completion.
struct TestAudioPin {
  ULONG input = 0;
  AudioPinContext context{};
  KSPIN pin{};
  std::vector<UCHAR> staging;
  std::unique_ptr<testing_support::FakeReferenceClock> clock;
  KSSTREAM_HEADER header{};
  KSSTREAM_POINTER clone{};
  std::vector<UCHAR> buffer;
  bool queued = true;

  std::vector<DeliveredPacket> packets;
  std::vector<ULONG> blockBytes;  // what each block taken contributed

  // Every delivered sample, in order.
  std::vector<SHORT> Samples() const;
};

class AudioCardTest : public testing_support::CardDeviceTest {
 protected:
  // A card with its chip initialised (service thread running) and no audio input enabled yet.
  void Boot(sim::tw5864::BoardConfig config);
  void TearDown() override;

  // A pin at the rate (8000 or 16000), with a reference clock unless told otherwise; the stream
  // starts as the pin dispatch starts one (restart flag set, counters and timing zero).
  TestAudioPin& OpenPin(ULONG input, ULONG rate, bool withClock = true);

  // What the full video start does for audio: state reset, block sequence restart, inputs enabled.
  void StartAudio(ULONG inputMask);

  // Runs the machine until `input` has produced `blocks` more blocks, serving every audio
  // interrupt as it comes.
  void ServeBlocks(ULONG input, int blocks);
  // Serves the audio completions pending now, one input at a time as the interrupt service does.
  void ServePendingAudio();
  // One deferred call of the audio branch with this event value.
  void Dispatch(ULONG value);

  void RunFor(sim::SimTime duration);
  sim::SimTime AudioStart() const { return audioStart_; }

  std::vector<std::unique_ptr<TestAudioPin>> pins_;

 private:
  ULONG ReadRegister(ULONG offset);
  void WriteRegister(ULONG offset, ULONG value);
  void CompleteBuffer(TestAudioPin& pin, ULONG length, ULONGLONG sequence, UCHAR discontinuity);

  sim::SimTime audioStart_ = 0;
  std::array<std::uint64_t, kAudioInputs> blocksSeen_{};
};

}  // namespace audio_testing
