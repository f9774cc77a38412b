// Streams through power changes, surprise removal, many restarts, a stalled deferred-call ring and
// an application that cannot keep up: delivery resumes, nothing hangs, every picture is counted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/dpc.h"
#include "tests/integration/bounded_stream.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

// One picture period at 30000/1001 frames per second in the clock's 100 ns ticks, rounded up. Two
// of them (667334 ticks, about 66.7 ms) bound the wait for the first picture after a wake.
constexpr LONGLONG kFramePeriod = 333667;
// The tests read this register back through the card's MMIO and expect zero while the chip sleeps.
constexpr std::uint32_t kInterruptEnableRegister = 0x18004;

// Runs a step that must return; a step that hangs ends the run with a failure instead of hanging it.
// The step runs on the calling thread, which takes part in the machine clock.
void ReturnsPromptly(const char* what, const std::function<void()>& step) {
  // The caller keeps the promise and the watchdog keeps only its future, so once the step returns,
  // set_value wakes the watchdog at once.
  auto done = std::make_shared<std::promise<void>>();
  std::thread watchdog([finished = done->get_future(), what]() mutable {
    // The watchdog waits in wall-clock time, not on the machine clock, so it still fires when the
    // simulated clock no longer advances.
    if (finished.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return;
    std::fprintf(stderr, "FAILED: %s never returned\n", what);
    // _Exit ends the process without destructors or exit handlers: a hung step cannot be joined or
    // unwound, and a normal exit could block on it.
    std::_Exit(1);
  });
  step();
  done->set_value();
  // set_value has already released the watchdog, so this join returns at once.
  watchdog.join();
}

// The pin and the recorder sit behind unique_ptr so their addresses survive when streams_ grows
// and moves its elements. The Start callback holds a raw Recorder pointer, which depends on that.
struct LiveStream {
  std::unique_ptr<capture::PinStream> pin = std::make_unique<capture::PinStream>();
  std::unique_ptr<Recorder> recorder;
};

class StreamLifecycleTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    // The log is emptied so that a later scan of its lines sees only this test's output.
    ksim::DebugLog::Clear();
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    // Every pin is stopped before streams_ is destroyed, so no callback can reach a recorder that
    // is gone. The clock handle is closed after the pins that use it.
    for (auto& stream : streams_) stream.pin->Stop();
    streams_.clear();
    if (clock_ != nullptr) ksuser::CloseHandle(clock_);
    CaptureTest::TearDown();
  }

  // The returned reference points into streams_, so it is valid only until the next StartPreview
  // pushes another stream. `reads` is how many reads are kept in flight.
  LiveStream& StartPreview(int input, ULONG reads = 4, capture::DeliverySink extra = nullptr) {
    LiveStream stream;
    stream.recorder = std::make_unique<Recorder>(machine().clock());
    // This is EXPECT and not ASSERT because the function must still return a reference.
    EXPECT_EQ(stream.pin->Open({VideoFilters()[input].path, 0, IsYv12, true, reads, clock_}), "");
    Recorder* recorder = stream.recorder.get();
    stream.pin->Start([recorder, extra](const capture::Delivery& d) {
      (*recorder)(d);
      if (extra) extra(d);
    });
    streams_.push_back(std::move(stream));
    return streams_.back();
  }

  // Completions with DataUsed zero carry no picture. Only the ones that remain are counted as
  // pictures.
  static std::vector<Received> Pictures(std::vector<Received> received) {
    std::erase_if(received, [](const Received& r) { return r.header.DataUsed == 0; });
    return received;
  }

  ksim::DeviceNode* node() { return host_->cards().node(0); }

  HANDLE clock_ = nullptr;
  std::vector<LiveStream> streams_;
};

TEST_F(StreamLifecycleTest, DeliveryResumesWithinTwoFramesAfterEachPowerCycle) {
  for (int input = 0; input < 4; ++input) StartPreview(input);
  RunFor(kSecond / 2);
  for (DEVICE_POWER_STATE sleep : {PowerDeviceD3, PowerDeviceD1}) {
    SCOPED_TRACE(sleep == PowerDeviceD3 ? "D3" : "D1");
    ASSERT_EQ(host_->cards().pnp().SetPower(node(), sleep), STATUS_SUCCESS);
    RunFor(kSecond / 4);
    // Whatever arrived before and during sleep is discarded, so the checks below count only
    // pictures after the wake.
    for (auto& stream : streams_) stream.recorder->Take();
    ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD0), STATUS_SUCCESS);
    sim::SimTime woke = machine().clock().Now();  // the card is back once the request completes
    RunFor(kSecond / 2);
    for (auto& stream : streams_) {
      std::vector<Received> pictures = Pictures(stream.recorder->Take());
      ASSERT_FALSE(pictures.empty()) << "no picture after power returned";
      EXPECT_LE(pictures.front().completed_at - woke, 2 * kFramePeriod);
      // Half a second at about 29.97 pictures per second is about 15 pictures, so 12 leaves slack
      // for the wake-up.
      EXPECT_GE(pictures.size(), 12u);
    }
  }
}

TEST_F(StreamLifecycleTest, ManyRestartsOfOnePinWhileThreeStreamLeaveNothingBehind) {
  for (int input = 1; input < 4; ++input) StartPreview(input);
  HANDLE filter = nullptr;
  ASSERT_EQ(ksuser::OpenDevice(VideoFilters()[0].path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
  std::vector<std::uint8_t> format;
  {
    // The probe is closed at the end of this scope, so input 0's pin is free again before
    // KsCreatePin connects one by hand.
    capture::PinStream probe;  // only to learn the format the intersection gives
    ASSERT_EQ(probe.Open({VideoFilters()[0].path, 0, IsYv12, true, 1, nullptr}), "");
    format = probe.format();
  }
  // KsCreatePin takes the connect header immediately followed by the data format, in one buffer.
  std::vector<std::uint8_t> connect(sizeof(KSPIN_CONNECT) + format.size());
  KSPIN_CONNECT header{};
  header.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  header.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  header.Priority = {KSPRIORITY_NORMAL, 1};
  std::memcpy(connect.data(), &header, sizeof header);
  std::memcpy(connect.data() + sizeof header, format.data(), format.size());

  HANDLE pin = nullptr;
  ASSERT_EQ(KsCreatePin(filter, reinterpret_cast<PKSPIN_CONNECT>(connect.data()), 0, &pin),
            static_cast<DWORD>(ERROR_SUCCESS));
  auto set_state = [&](KSSTATE state) {
    KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG returned = 0;
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                      &returned);
  };
  // In each cycle the pin goes RUN then STOP. Cycles 0, 100, …, 900 (ten of them) also let one
  // frame period pass while running, so the pin really streams between transitions.
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_EQ(set_state(KSSTATE_RUN), S_OK) << "cycle " << cycle;
    if (cycle % 100 == 0) RunFor(kFramePeriod);
    ASSERT_EQ(set_state(KSSTATE_STOP), S_OK) << "cycle " << cycle;
  }
  ksuser::CloseHandle(pin);
  ksuser::CloseHandle(filter);
  // Pictures from before the restarts are discarded. The other three inputs must then deliver at
  // the normal rate.
  for (auto& stream : streams_) stream.recorder->Take();
  RunFor(kSecond / 2);
  for (auto& stream : streams_) EXPECT_GE(Pictures(stream.recorder->Take()).size(), 12u) << "the others stream on";
}

// Every read pending at the removal comes back within its bound, with data or a status that
// says the device is gone; the client's waits are bounded, so a read that never returns fails
// the test instead of hanging it.
TEST_F(StreamLifecycleTest, SurpriseRemovalEndsTheStreamsAndCompletesTheReads) {
  std::vector<std::unique_ptr<BoundedStream>> streams;
  for (int input = 0; input < 4; ++input) {
    streams.push_back(std::make_unique<BoundedStream>("preview " + std::to_string(input), machine().clock()));
    ASSERT_EQ(streams.back()->Open({VideoFilters()[input].path, 0, IsYv12, true, 4, clock_}), "");
    streams.back()->Start();
  }
  RunFor(kSecond / 2);
  ReturnsPromptly("surprise removal", [&] { ASSERT_EQ(host_->cards().pnp().SurpriseRemove(node()), STATUS_SUCCESS); });
  RunFor(kSecond / 4);
  for (auto& stream : streams) {
    SCOPED_TRACE(stream->name());
    // BoundedStream's waits are bounded, so a read that never completes shows up as not ended
    // rather than as a hang.
    EXPECT_TRUE(stream->ended()) << "a read is still pending a quarter of a second after the removal";
    stream->Stop();
    EXPECT_EQ(stream->lost_reads(), 0);
    int delivered = 0, ended = 0;
    for (const Completion& done : stream->Take()) {
      if (done.status == ERROR_SUCCESS) {
        delivered += done.data_used != 0 ? 1 : 0;
      } else {
        ++ended;
        EXPECT_TRUE(done.status == ERROR_DEVICE_REMOVED || done.status == ERROR_OPERATION_ABORTED ||
                    done.status == ERROR_DEVICE_NOT_CONNECTED)
            << "read status " << done.status;
      }
    }
    EXPECT_GE(delivered, 12) << "pictures before the removal";
    EXPECT_GE(ended, 1) << "the removal ended no read";
  }
  streams.clear();
  // The handles this process still holds are closed first, because Remove is expected to finish
  // only after the last handle is gone.
  ksuser::CloseProcessHandles();
  EXPECT_EQ(host_->cards().pnp().Remove(node()), STATUS_SUCCESS);
}

TEST_F(StreamLifecycleTest, AFullDeferredCallRingDropsEventsWithoutHanging) {
  for (int input = 0; input < 4; ++input) StartPreview(input);
  RunFor(kSecond / 4);
  // While delivery is held, four seconds of interrupts queue more deferred calls than the ring can
  // hold.
  ksim::HoldDpcDelivery(true);
  RunFor(4 * kSecond);
  ksim::HoldDpcDelivery(false);
  bool dropped = false;
  // A ring overflow is recognised by a debug line ending in this text.
  for (const std::string& line : ksim::DebugLog::Lines()) dropped |= line.ends_with(") ) FAIL!!");
  EXPECT_TRUE(dropped) << "the ring never filled";
  // Streams must recover after the release: earlier deliveries are discarded and half a second
  // must then yield at least 12 pictures per input.
  for (auto& stream : streams_) stream.recorder->Take();
  RunFor(kSecond / 2);
  for (auto& stream : streams_) EXPECT_GE(Pictures(stream.recorder->Take()).size(), 12u);
}

TEST_F(StreamLifecycleTest, PicturesWithoutABufferAreCountedAsDrops) {
  std::uint64_t before = card().counters().preview_frames[0].load();
  // This manual-reset event is never signalled, so every wait in the callback runs its full 50 ms
  // timeout.
  HANDLE slow = ksuser::CreateEventW(true, false);
  // One buffer in flight and 50 ms of work per picture: about every other picture finds no buffer.
  LiveStream& stream = StartPreview(0, 1, [slow](const capture::Delivery&) { ksuser::WaitForSingleObject(slow, 50); });
  RunFor(2 * kSecond);
  stream.pin->Stop();
  // These are the frames the card finished on input 0 during the run, counted by the card itself.
  std::uint64_t completed = card().counters().preview_frames[0].load() - before;
  std::size_t delivered = Pictures(stream.recorder->Take()).size();
  ASSERT_TRUE(stream.pin->dropped_frames().has_value());
  auto drops = static_cast<std::uint64_t>(stream.pin->dropped_frames()->DropCount);
  // Two seconds is about 60 pictures, and about half should find no buffer, so more than 10 drops
  // is a loose lower bound.
  EXPECT_GT(drops, 10u);
  // Each picture the card finished should have been either delivered or counted as a drop, within
  // 3 for pictures still in flight at Stop.
  EXPECT_NEAR(static_cast<double>(completed), static_cast<double>(delivered + drops), 3.0)
      << completed << " completed, " << delivered << " delivered, " << drops << " dropped";
  ksuser::CloseHandle(slow);
}

// Every step a stream takes while the card sleeps returns at once, and the card streams again on
// its return to D0.
TEST_F(StreamLifecycleTest, StreamStepsWhileAsleepReturnPromptly) {
  enum class Step { kStopOne, kStartOne, kStopAll };
  struct Leg {
    const char* name;
    DEVICE_POWER_STATE sleep;
    Step step;
  };
  const Leg legs[] = {
      {"stop in D3", PowerDeviceD3, Step::kStopOne},
      {"stop in D2", PowerDeviceD2, Step::kStopOne},
      {"start in D3", PowerDeviceD3, Step::kStartOne},
      {"stop of every pin in D3", PowerDeviceD3, Step::kStopAll},
  };
  // kStartOne only starts input 3 and stops nothing. kStopOne stops the first pin, which is input
  // 0. kStopAll stops every pin.
  auto take = [this](Step step) {
    if (step == Step::kStartOne) StartPreview(3);
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      if (step == Step::kStopAll || (step == Step::kStopOne && i == 0)) streams_[i].pin->Stop();
    }
  };
  for (const Leg& leg : legs) {
    SCOPED_TRACE(leg.name);
    // streams_ is cleared at the end of each leg, so every leg starts inputs 0 to 2 afresh.
    for (int input = 0; input < 3; ++input) StartPreview(input);
    RunFor(kSecond / 4);
    ASSERT_EQ(host_->cards().pnp().SetPower(node(), leg.sleep), STATUS_SUCCESS);
    ReturnsPromptly(leg.name, [&] { take(leg.step); });
    RunFor(kSecond / 4);
    EXPECT_EQ(card().MmioRead32(0, kInterruptEnableRegister), 0u) << "the sleeping chip was unmasked";
    ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD0), STATUS_SUCCESS);
    // In the kStartOne leg, input 3 was already started during sleep. Either way input 3 is the
    // last stream, which the check below relies on.
    if (leg.step != Step::kStartOne) StartPreview(3);
    RunFor(kSecond / 2);
    EXPECT_GE(Pictures(streams_.back().recorder->Take()).size(), 12u) << "input 3 streams after D0";
    ReturnsPromptly("stop after D0", [&] {
      for (auto& stream : streams_) stream.pin->Stop();
    });
    streams_.clear();
  }
}

TEST_F(StreamLifecycleTest, RemovalWhileAsleepReturns) {
  for (int input = 0; input < 4; ++input) StartPreview(input);
  RunFor(kSecond / 4);
  ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD3), STATUS_SUCCESS);
  // The pins are stopped inside the watchdog as well, because stopping after a removal is itself a
  // step that must return.
  ReturnsPromptly("surprise removal while asleep", [&] {
    ASSERT_EQ(host_->cards().pnp().SurpriseRemove(node()), STATUS_SUCCESS);
    for (auto& stream : streams_) stream.pin->Stop();
  });
  streams_.clear();
  ksuser::CloseProcessHandles();
  EXPECT_EQ(host_->cards().pnp().Remove(node()), STATUS_SUCCESS);
}

// A deferred call queued just before sleep or removal neither unmasks the sleeping chip nor reads
// the freed work area.
TEST_F(StreamLifecycleTest, DeferredCallsQueuedBeforeSleepOrStop) {
  for (int input = 0; input < 4; ++input) StartPreview(input);
  RunFor(kSecond / 4);
  // Interrupts from this tenth of a second queue deferred calls that cannot run yet. They are
  // released only after the card has reached D3, so they run against a sleeping chip.
  ksim::HoldDpcDelivery(true);
  RunFor(kSecond / 10);
  ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD3), STATUS_SUCCESS);
  ksim::HoldDpcDelivery(false);
  RunFor(kSecond / 10);
  EXPECT_EQ(card().MmioRead32(0, kInterruptEnableRegister), 0u) << "a late deferred call unmasked the sleeping chip";
  ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD0), STATUS_SUCCESS);
  RunFor(kSecond / 4);

  ksim::HoldDpcDelivery(true);
  RunFor(kSecond / 10);
  ReturnsPromptly("removal with deferred calls queued", [&] {
    // The removal waits for the held calls; they run once delivery resumes.
    std::thread release([] { ksim::HoldDpcDelivery(false); });
    EXPECT_EQ(host_->cards().pnp().SurpriseRemove(node()), STATUS_SUCCESS);
    release.join();
    for (auto& stream : streams_) stream.pin->Stop();
  });
  streams_.clear();
  ksuser::CloseProcessHandles();
  EXPECT_EQ(host_->cards().pnp().Remove(node()), STATUS_SUCCESS);
}

}  // namespace
}  // namespace integration
