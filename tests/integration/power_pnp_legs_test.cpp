// Every pin of a card streams (preview, main and secondary H.264 and audio of every input on the
// four-input card; preview and audio of every input on the eight-input card) while the card goes
// through what a real machine does to it: sleep and wake, stream steps while it sleeps, Plug and
// Play stop and start (refused while pins are open), surprise removal (also while asleep, and with deferred calls held back)
// and plugging it again. After every leg: every read came back within its bound with a defined
// status, picture-number gaps equal the drop counts, the sleeping chip saw no register write, and
// at the end nothing is outstanding. A few cycles per leg run by default; CAPDRV_LIFECYCLE_CYCLES
// sets the number (the "long" label runs 1,000 and prints the figures).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "platform/kernel/dpc.h"
#include "tests/integration/bounded_stream.h"
#include "tests/integration/capture_fixture.h"

namespace integration {
namespace {

using sim::tw5864::BoardConfig;

constexpr sim::SimTime kFramePeriod = 333667;
constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;

int CycleCount() {
  const char* text = std::getenv("CAPDRV_LIFECYCLE_CYCLES");
  int cycles = text == nullptr ? 0 : std::atoi(text);
  return cycles > 0 ? cycles : 2;
}

// Runs a step that must return; one that hangs ends the run with a failure instead of hanging it.
void ReturnsPromptly(const std::string& what, const std::function<void()>& step) {
  auto done = std::make_shared<std::promise<void>>();
  std::thread watchdog([finished = done->get_future(), what]() mutable {
    if (finished.wait_for(std::chrono::seconds(120)) == std::future_status::ready) return;
    std::fprintf(stderr, "FAILED: %s never returned\n", what.c_str());
    std::_Exit(1);
  });
  step();
  done->set_value();
  watchdog.join();
}

bool IsPcm16k(const KSDATARANGE& range) {
  if (range.FormatSize < sizeof(KSDATARANGE_AUDIO) || range.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
  const auto& audio = reinterpret_cast<const KSDATARANGE_AUDIO&>(range);
  return audio.MinimumSampleFrequency <= 16000 && 16000 <= audio.MaximumSampleFrequency;
}

bool IsYv12Width(const KSDATARANGE& range, LONG width) {
  return IsYv12(range) && reinterpret_cast<const KS_DATARANGE_VIDEO&>(range).VideoInfoHeader.bmiHeader.biWidth == width;
}

capture::RangeChooser FourCc(ULONG code) {
  return [code](const KSDATARANGE& range) { return range.SubFormat.Data1 == code; };
}

// A pin of the set every leg runs with.
struct PinKind {
  const char* name;
  bool video;
  capture::RangeChooser choose;
};

struct Board {
  const char* name;
  BoardConfig config;
  std::vector<PinKind> kinds;  // opened on every input
};

std::vector<Board> Boards() {
  const PinKind preview704{"preview", true, [](const KSDATARANGE& r) { return IsYv12Width(r, 704); }};
  const PinKind preview352{"preview", true, [](const KSDATARANGE& r) { return IsYv12Width(r, 352); }};
  const PinKind main{"main", true, FourCc(kFourCcH264)};
  const PinKind secondary{"secondary", true, FourCc(kFourCcX264)};
  const PinKind audio{"audio", false, IsPcm16k};
  return {{"FourInput", BoardConfig::FourInput(), {preview704, main, secondary, audio}},
          {"EightInput", BoardConfig::EightInput(0x00), {preview352, audio}}};
}

enum class Leg {
  kSleepD1,
  kSleepD2,
  kSleepD3,
  kSleepWithDeferredCallsQueued,
  kStreamStepsWhileAsleep,
  kPnpStopThenStart,
  kSurpriseRemovalThenReplug,
  kRemovalWhileAsleep,
  kStopWithDeferredCallsQueued,
  kRemovalWithDeferredCallsQueued,
};

struct LegCase {
  const char* name;
  Leg leg;
};

const LegCase kLegs[] = {
    {"SleepD1", Leg::kSleepD1},
    {"SleepD2", Leg::kSleepD2},
    {"SleepD3", Leg::kSleepD3},
    {"SleepWithDeferredCallsQueued", Leg::kSleepWithDeferredCallsQueued},
    {"StreamStepsWhileAsleep", Leg::kStreamStepsWhileAsleep},
    {"PnpStopThenStart", Leg::kPnpStopThenStart},
    {"SurpriseRemovalThenReplug", Leg::kSurpriseRemovalThenReplug},
    {"RemovalWhileAsleep", Leg::kRemovalWhileAsleep},
    {"StopWithDeferredCallsQueued", Leg::kStopWithDeferredCallsQueued},
    {"RemovalWithDeferredCallsQueued", Leg::kRemovalWithDeferredCallsQueued},
};

struct LegParam {
  std::size_t board;
  LegCase leg;
};

class PowerPnpLegsTest : public CaptureTest, public ::testing::WithParamInterface<LegParam> {
 protected:
  void SetUp() override {
    board_ = Boards()[GetParam().board];
    CaptureTest::SetUp();
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    CloseStreams();
    if (clock_ != nullptr) ksuser::CloseHandle(clock_);
    CaptureTest::TearDown();
  }
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards = {Boards()[GetParam().board].config};
    return options;
  }

  ksim::DeviceNode* node() { return host_->cards().node(0); }

  BoundedStream& Open(const PinKind& kind, int input, const capture::RangeChooser& choose) {
    const auto filters = capture::CaptureFilters(kind.video ? KSCATEGORY_VIDEO : KSCATEGORY_AUDIO);
    auto stream = std::make_unique<BoundedStream>(std::string(kind.name) + " " + std::to_string(input),
                                                  machine().clock());
    capture::PinStreamOptions options{filters.at(input).path, 0, choose, kind.video, 4, clock_};
    if (!kind.video) options.read_size = 4096;
    EXPECT_EQ(stream->Open(options), "") << stream->name();
    stream->Start();
    streams_.push_back(std::move(stream));
    return *streams_.back();
  }

  void OpenEveryPin() {
    const int inputs = static_cast<int>(capture::CaptureFilters(KSCATEGORY_VIDEO).size());
    ASSERT_GT(inputs, 0);
    for (int input = 0; input < inputs; ++input) {
      for (const PinKind& kind : board_.kinds) Open(kind, input, kind.choose);
    }
    ASSERT_EQ(streams_.size(), 16u);
  }

  void CloseStreams() {
    ReturnsPromptly("stopping the streams", [&] {
      for (auto& stream : streams_) stream->Stop();
    });
    for (auto& stream : streams_) CheckCompletions(*stream, stream->Take());
    streams_.clear();
  }

  // As Plug and Play needs before it removes a device; the clock is made again for the next pins.
  void CloseAllHandles() {
    CloseStreams();
    ksuser::CloseProcessHandles();
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }

  // Every read came back with data or a status that says the stream ended; a video stream's
  // picture numbers skip exactly the pictures its drop count counts.
  void CheckCompletions(const BoundedStream& stream, const std::vector<Completion>& completions) {
    SCOPED_TRACE(stream.name());
    EXPECT_EQ(stream.lost_reads(), 0) << "reads never came back after the stop";
    const Completion* previous = nullptr;
    for (const Completion& done : completions) {
      EXPECT_TRUE(done.status == ERROR_SUCCESS || done.status == ERROR_OPERATION_ABORTED ||
                  done.status == ERROR_DEVICE_REMOVED || done.status == ERROR_DEVICE_NOT_CONNECTED)
          << "read status " << done.status;
      if (!stream.video() || done.status != ERROR_SUCCESS || done.picture_number < 0) continue;
      if (previous != nullptr && done.picture_number > previous->picture_number) {
        EXPECT_EQ(done.picture_number - previous->picture_number - 1, done.drop_count - previous->drop_count)
            << "pictures " << previous->picture_number << " -> " << done.picture_number << ", drops "
            << previous->drop_count << " -> " << done.drop_count;
      }
      if (previous == nullptr || done.picture_number > previous->picture_number) previous = &done;
    }
  }

  // Runs the streams on and checks what arrived since the last look; every stream delivers data.
  void ExpectEveryStreamDelivers(sim::SimTime since, const std::string& after) {
    RunFor(kSecond / 2);
    for (auto& stream : streams_) {
      std::vector<Completion> completions = stream->Take();
      CheckCompletions(*stream, completions);
      const Completion* first = nullptr;
      for (const Completion& done : completions) {
        if (done.status == ERROR_SUCCESS && done.data_used != 0 && done.at >= since) {
          first = &done;
          break;
        }
      }
      ASSERT_NE(first, nullptr) << stream->name() << " delivers nothing after " << after;
      if (stream->name().starts_with("preview") && after == "wake") {
        EXPECT_LE(first->at - since, 2 * kFramePeriod) << stream->name() << " resumes late after " << after;
      }
      EXPECT_EQ(stream->late_reads(), 0) << stream->name();
    }
  }

  // Every stream ended: each read came back within its bound.
  void ExpectEveryStreamEnded(const std::string& after) {
    RunFor(kSecond / 4);
    for (auto& stream : streams_) EXPECT_TRUE(stream->ended()) << stream->name() << " still waits after " << after;
  }

  void Sleep(DEVICE_POWER_STATE state) {
    ReturnsPromptly("sleep", [&] { ASSERT_EQ(host_->cards().pnp().SetPower(node(), state), STATUS_SUCCESS); });
    card().ClearRecord();
  }
  void Wake(bool chipAsleep = true) {
    if (chipAsleep) ExpectNoWriteWhileAsleep();
    ReturnsPromptly("wake", [&] { ASSERT_EQ(host_->cards().pnp().SetPower(node(), PowerDeviceD0), STATUS_SUCCESS); });
  }
  void ExpectNoWriteWhileAsleep() {
    int writes = 0;
    std::string first;
    for (const sim::tw5864::RegisterAccess& access : card().Accesses()) {
      if (access.direction != sim::tw5864::Direction::kWrite) continue;
      if (writes++ == 0) first = std::to_string(access.offset) + " (" + std::to_string(access.value) + ")";
    }
    EXPECT_EQ(writes, 0) << "the sleeping chip was written, first at register " << first;
  }

  // Removes the card the way Plug and Play does once its handles are closed, and plugs it again.
  void RemoveAndReplug() {
    ExpectEveryStreamEnded("removal");
    CloseAllHandles();
    ReturnsPromptly("remove", [&] { ASSERT_EQ(host_->cards().pnp().Remove(node()), STATUS_SUCCESS); });
    NTSTATUS added = STATUS_UNSUCCESSFUL;
    ASSERT_NE(host_->cards().ReplugCard(0, &added), nullptr);
    ASSERT_EQ(added, STATUS_SUCCESS);
    ASSERT_EQ(host_->cards().Start(node()), STATUS_SUCCESS);
  }

  // Plug and Play refuses to stop a card whose pins are open, and nothing changes; once the
  // application closed them, the card stops and starts again.
  void StopAndStart(const std::function<void()>& stop) {
    NTSTATUS refused = STATUS_SUCCESS;
    ReturnsPromptly("Plug and Play stop with open pins", [&] { refused = host_->cards().pnp().Stop(node()); });
    EXPECT_EQ(refused, STATUS_DEVICE_BUSY);
    ExpectEveryStreamDelivers(machine().clock().Now(), "the refused stop");
    CloseAllHandles();
    ReturnsPromptly("Plug and Play stop", stop);
    ASSERT_EQ(host_->cards().Start(node()), STATUS_SUCCESS);
  }

  // Holds deferred calls back while the card keeps raising interrupts, then runs the step with
  // delivery resuming beside it: the held calls run while (or after) the step tears down.
  void WithDeferredCallsQueued(const std::function<void()>& step) {
    ksim::HoldDpcDelivery(true);
    RunFor(kSecond / 10);
    std::thread release([] { ksim::HoldDpcDelivery(false); });
    step();
    release.join();
  }

  void RunLeg(Leg leg) {
    auto& pnp = host_->cards().pnp();
    switch (leg) {
      case Leg::kSleepD1:
      case Leg::kSleepD2:
      case Leg::kSleepD3: {
        const DEVICE_POWER_STATE state =
            leg == Leg::kSleepD1 ? PowerDeviceD1 : leg == Leg::kSleepD2 ? PowerDeviceD2 : PowerDeviceD3;
        Sleep(state);
        RunFor(kSecond / 4);
        Wake(state != PowerDeviceD1);  // D1 keeps the chip running
        ExpectEveryStreamDelivers(machine().clock().Now(), "wake");
        break;
      }
      case Leg::kSleepWithDeferredCallsQueued:
        // Calls queued before the sleep run once it began: they must not touch the sleeping chip.
        ksim::HoldDpcDelivery(true);
        RunFor(kSecond / 10);
        Sleep(PowerDeviceD3);
        ksim::HoldDpcDelivery(false);
        RunFor(kSecond / 4);
        Wake();
        ExpectEveryStreamDelivers(machine().clock().Now(), "wake");
        break;
      case Leg::kStreamStepsWhileAsleep: {
        Sleep(PowerDeviceD3);
        ReturnsPromptly("stream steps while asleep", [&] {
          // Stop and close the first input's pins, then open its preview in another format.
          const auto first = [](const std::unique_ptr<BoundedStream>& stream) { return stream->name().ends_with(" 0"); };
          for (auto& stream : streams_) {
            if (first(stream)) stream->Stop();
          }
          for (auto& stream : streams_) {
            if (first(stream)) CheckCompletions(*stream, stream->Take());
          }
          std::erase_if(streams_, first);
          const PinKind& preview = board_.kinds.front();
          Open(preview, 0, [](const KSDATARANGE& r) { return IsYv12Width(r, 352); });
          for (std::size_t i = 1; i < board_.kinds.size(); ++i) Open(board_.kinds[i], 0, board_.kinds[i].choose);
        });
        RunFor(kSecond / 4);
        Wake();
        ExpectEveryStreamDelivers(machine().clock().Now(), "wake");
        break;
      }
      case Leg::kPnpStopThenStart:
        StopAndStart([&] { ASSERT_EQ(pnp.Stop(node()), STATUS_SUCCESS); });
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "restart");
        break;
      case Leg::kSurpriseRemovalThenReplug:
        ReturnsPromptly("surprise removal", [&] { ASSERT_EQ(pnp.SurpriseRemove(node()), STATUS_SUCCESS); });
        RemoveAndReplug();
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "re-plug");
        break;
      case Leg::kRemovalWhileAsleep:
        Sleep(PowerDeviceD3);
        ReturnsPromptly("removal while asleep", [&] { ASSERT_EQ(pnp.SurpriseRemove(node()), STATUS_SUCCESS); });
        ExpectNoWriteWhileAsleep();
        RemoveAndReplug();
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "re-plug");
        break;
      case Leg::kStopWithDeferredCallsQueued:
        StopAndStart([&] { WithDeferredCallsQueued([&] { ASSERT_EQ(pnp.Stop(node()), STATUS_SUCCESS); }); });
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "restart");
        break;
      case Leg::kRemovalWithDeferredCallsQueued:
        ReturnsPromptly("removal with deferred calls queued", [&] {
          WithDeferredCallsQueued([&] { ASSERT_EQ(pnp.SurpriseRemove(node()), STATUS_SUCCESS); });
        });
        RemoveAndReplug();
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "re-plug");
        break;
    }
  }

  Board board_;
  HANDLE clock_ = nullptr;
  std::vector<std::unique_ptr<BoundedStream>> streams_;
};

TEST_P(PowerPnpLegsTest, EveryPinStreamsThroughTheLeg) {
  const int cycles = CycleCount();
  OpenEveryPin();
  RunFor(kSecond / 4);
  for (auto& stream : streams_) CheckCompletions(*stream, stream->Take());
  const auto started = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    RunLeg(GetParam().leg.leg);
    if (HasFatalFailure() || (HasFailure() && cycles > 10)) break;
  }
  CloseStreams();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s / %s: %d cycles with 16 pins streaming, %.3f s per cycle\n", board_.name, GetParam().leg.name,
              cycles, seconds / cycles);
}

std::vector<LegParam> AllLegs() {
  std::vector<LegParam> params;
  for (std::size_t board = 0; board < Boards().size(); ++board) {
    for (const LegCase& leg : kLegs) params.push_back({board, leg});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, PowerPnpLegsTest, ::testing::ValuesIn(AllLegs()),
                         [](const ::testing::TestParamInfo<LegParam>& info) {
                           return std::string(Boards()[info.param.board].name) + "_" + info.param.leg.name;
                         });

}  // namespace
}  // namespace integration
