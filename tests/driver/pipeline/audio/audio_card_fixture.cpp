/*
 * Runs the audio branch of the event handler against the card model from the test thread. OpenPin
 * builds each pin as one heap object whose stream context, buffer, header and clone pointer all
 * point into itself. StartAudio enables inputs. ServeBlocks waits on the shared simulated clock
 * for each block, then ServePendingAudio acknowledges one input's completion at a time and passes
 * the event value to Dispatch. Dispatch lays out per-slot arrays for TW5864_OnAudioEvent and sends
 * every buffer the handler marks done to CompleteBuffer, which runs the fill step and records the
 * packet on the pin.
 */
#include "tests/driver/pipeline/audio/audio_card_fixture.h"

#include <cstring>

#include "driver/core/registry_access.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/pipeline/audio_control.h"

namespace audio_testing {
namespace {

// Size of every pin's single buffer and of its FrameExtent.
constexpr ULONG kPacketBuffer = 65536;  // the audio pin's frame size

// The registers the interrupt service and the video start use for audio.
constexpr ULONG kInterruptStatus = 0x18000;
constexpr ULONG kCompletionBits = 0x18008;
constexpr ULONG kCompletionInfo = 0x18010;
constexpr ULONG kCompletionAck = 0x8814;
constexpr ULONG kAudioEnable = 0x400C;
constexpr ULONG kAudioControl = 0x404C;
// Bit 17 of the audio control register, which StartAudio sets and then clears.
constexpr ULONG kAudioRestart = 1u << 17;
constexpr ULONG kAudioStatus = 0x100;

}  // namespace

// Concatenates each packet's samples in delivery order.
std::vector<SHORT> TestAudioPin::Samples() const {
  std::vector<SHORT> all;
  for (const DeliveredPacket& packet : packets) all.insert(all.end(), packet.samples.begin(), packet.samples.end());
  return all;
}

// The card is plugged before the chip starts; no audio input is enabled until StartAudio.
void AudioCardTest::Boot(sim::tw5864::BoardConfig config) {
  PlugCard(config);
  StartChip();
}

void AudioCardTest::TearDown() {
  // Pins go first, so their clocks and buffers are destroyed before the base fixture's teardown
  // runs.
  pins_.clear();
  CardDeviceTest::TearDown();
}

TestAudioPin& AudioCardTest::OpenPin(ULONG input, ULONG rate, bool withClock) {
  // Each pin is its own heap object, so the pointers wired below (stream to pin, header to buffer,
  // clone to header) stay valid as pins_ grows.
  auto pin = std::make_unique<TestAudioPin>();
  pin->input = input;
  pin->staging.assign(kAudioStagingSize, 0);
  pin->buffer.assign(kPacketBuffer, 0);
  // Without a clock the stream's Clock is null and CompleteBuffer records 0 as the clock time.
  if (withClock) pin->clock = std::make_unique<testing_support::FakeReferenceClock>(clock());

  StreamContext& stream = pin->context.Stream;
  stream.Device = device_;
  stream.Pin = &pin->pin;
  // Dispatch indexes its per-slot arrays by this slot, e.g. kAudioSlotFirst + 2 for input 2.
  stream.StreamSlot = kAudioSlotFirst + input;
  stream.Clock = pin->clock.get();
  stream.RestartFlag = 1;
  pin->context.Channels = 1;
  pin->context.BitsPerSample = 16;
  pin->context.SamplesPerSecond = rate;
  pin->context.Staging = pin->staging.data();
  pin->pin.Context = &pin->context;

  pin->header.Size = sizeof(KSSTREAM_HEADER);
  pin->header.FrameExtent = kPacketBuffer;
  pin->header.Data = pin->buffer.data();
  pin->clone.Pin = &pin->pin;
  pin->clone.StreamHeader = &pin->header;
  pins_.push_back(std::move(pin));
  return *pins_.back();
}

ULONG AudioCardTest::ReadRegister(ULONG offset) { return TW5864_ReadRegister(device_, offset); }
void AudioCardTest::WriteRegister(ULONG offset, ULONG value) { TW5864_WriteRegister(device_, offset, value); }

void AudioCardTest::StartAudio(ULONG inputMask) {
  TW5864_ResetAudioState(device_);
  // Restart bit set then cleared, each a read-modify-write, then the low 16 bits of the control
  // register cleared, before any input is enabled.
  WriteRegister(kAudioControl, ReadRegister(kAudioControl) | kAudioRestart);
  WriteRegister(kAudioControl, ReadRegister(kAudioControl) & ~kAudioRestart);
  WriteRegister(kAudioControl, ReadRegister(kAudioControl) & ~0xFFFFu);
  // ORed in, so inputs enabled earlier stay on.
  WriteRegister(kAudioEnable, ReadRegister(kAudioEnable) | inputMask);
  audioStart_ = clock().Now();
}

void AudioCardTest::RunFor(sim::SimTime duration) {
  std::unique_lock lock(clock().mutex());
  // The predicate never holds, so the wait ends only at the deadline and simulated time moves
  // forward by the duration.
  clock().WaitUntil(lock, [] { return false; }, clock().Now() + duration, "test: run for a while");
}

void AudioCardTest::ServeBlocks(ULONG input, int blocks) {
  // The model's running count of blocks this input has produced.
  const auto& produced = card_->counters().audio_blocks[input];
  for (int i = 0; i < blocks; ++i) {
    // Each pass waits for one block beyond the last served one, for at most one simulated second.
    const std::uint64_t next = blocksSeen_[input] + 1;
    std::unique_lock lock(clock().mutex());
    const bool arrived = clock().WaitUntil(
        lock, [&] { return produced.load() >= next; }, clock().Now() + sim::kTicksPerSecond, "test: an audio block");
    // The clock lock is released before asserting and serving; a failed ASSERT returns from this
    // helper only.
    lock.unlock();
    ASSERT_TRUE(arrived) << "no audio block from input " << input;
    blocksSeen_[input] = next;
    ServePendingAudio();
  }
}

void AudioCardTest::ServePendingAudio() {
  // The upper 16 bits hold one bit per input with a completion pending; the register is read again
  // after each service until none remain.
  for (ULONG pending = ReadRegister(kCompletionBits) >> 16; pending != 0;
       pending = ReadRegister(kCompletionBits) >> 16) {
    WriteRegister(kInterruptStatus, kAudioStatus);
    const ULONG completed = ReadRegister(kCompletionBits) >> 16;
    const ULONG info = ReadRegister(kCompletionInfo);
    // The lowest pending input is served first: with completed = 0x6 it is input 1, so bit 17 is
    // cleared and bit 10 acknowledged.
    const ULONG lowest = static_cast<ULONG>(__builtin_ctz(completed));
    WriteRegister(kCompletionBits, 1u << (lowest + 16));
    WriteRegister(kCompletionAck, 1u << (lowest + 9));
    // The event value joins the info register's upper half with the whole completed mask in the
    // low bits, not only the served bit.
    Dispatch((info & 0xFFFF0000) | completed);
  }
}

void AudioCardTest::Dispatch(ULONG value) {
  // Sized for every stream slot and indexed by slot; slots with no pin stay null or zero.
  std::array<PKSPIN, kStreamSlots> pins{};
  std::array<PKSSTREAM_POINTER, kStreamSlots> streamPointers{};
  std::array<PUCHAR, kStreamSlots> destinations{};
  std::array<ULONG, kStreamSlots> lengths{};
  std::array<ULONGLONG, kStreamSlots> sequences{};
  std::array<UCHAR, kStreamSlots> done{};
  std::array<UCHAR, kStreamSlots> discontinuities{};
  std::array<ULONGLONG, kStreamSlots> blocksBefore{};
  std::array<ULONGLONG, kStreamSlots> bytesBefore{};
  for (auto& pin : pins_) {
    const ULONG slot = pin->context.Stream.StreamSlot;
    pins[slot] = &pin->pin;
    // Counts taken before the event so each block consumed can be measured afterwards as a byte
    // difference.
    blocksBefore[slot] = StreamBlocks(pin->context);
    bytesBefore[slot] = StreamBytes(pin->context);
    // An unqueued pin is still visible to the handler but offers no buffer.
    if (!pin->queued) continue;
    streamPointers[slot] = &pin->clone;
    destinations[slot] = static_cast<PUCHAR>(pin->header.Data);
  }
  const InterruptWork work{device_,         pins.data(), streamPointers.data(), destinations.data(), lengths.data(),
                           sequences.data(), done.data(), discontinuities.data()};
  TW5864_OnAudioEvent(work, value);

  for (auto& pin : pins_) {
    const ULONG slot = pin->context.Stream.StreamSlot;
    if (StreamBlocks(pin->context) != blocksBefore[slot]) {
      pin->blockBytes.push_back(static_cast<ULONG>(StreamBytes(pin->context) - bytesBefore[slot]));
    }
    // Only a slot the handler marked done is completed, using the length, sequence and
    // discontinuity it wrote.
    if (done[slot] == 1) CompleteBuffer(*pin, lengths[slot], sequences[slot], discontinuities[slot]);
  }
}

// What the completion thread does with a completed buffer.
void AudioCardTest::CompleteBuffer(TestAudioPin& pin, ULONG length, ULONGLONG sequence, UCHAR discontinuity) {
  KSSTREAM_HEADER& header = pin.header;
  // A 1/1 time scale and no options before each fill, so a packet shows only what this fill set.
  header.PresentationTime.Numerator = 1;
  header.PresentationTime.Denominator = 1;
  header.OptionsFlags = 0;
  // The buffer is both source and destination of the fill, with its full FrameExtent as capacity;
  // the packet below reads the header as the fill leaves it.
  TW5864_FillAudioFrame(&pin.context.Stream, static_cast<PUCHAR>(header.Data), length, 0,
                        static_cast<PUCHAR>(header.Data), header.FrameExtent, sequence, discontinuity, &header);
  DeliveredPacket packet;
  const auto* delivered = static_cast<const SHORT*>(header.Data);
  // DataUsed is in bytes and each sample takes two, so 640 bytes give 320 samples.
  packet.samples.assign(delivered, delivered + header.DataUsed / sizeof(SHORT));
  packet.options = header.OptionsFlags;
  packet.time = header.PresentationTime.Time;
  packet.duration = header.Duration;
  packet.sequence = sequence;
  packet.clockAtCompletion = pin.clock != nullptr ? pin.clock->GetTime() : 0;
  pin.packets.push_back(std::move(packet));
  // The same buffer is queued again, so its used size and time are cleared for the next
  // completion.
  header.DataUsed = 0;
  header.PresentationTime.Time = 0;
}

}  // namespace audio_testing
