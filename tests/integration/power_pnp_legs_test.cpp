// Every pin of a card streams (preview, main and secondary H.264 and audio of every input on the
// four-input card; preview and audio of every input on the eight-input card) while the card goes
// through what a real machine does to it: sleep and wake, stream steps while it sleeps, Plug and
// Play stop and start (refused while pins are open), query-remove (refused while pins are open,
// agreed once they are closed) and cancel-remove, surprise removal (also while asleep, and with
// deferred calls held back) and plugging it again. After every leg: every read came back within
// its bound with a defined status, picture-number gaps equal the drop counts, the sleeping chip saw
// no register write, and at the end nothing is outstanding. With two cards in the machine the legs
// run on the four-input card while every pin of the eight-input card streams beside it, undisturbed.
// A few cycles per leg run by default; CAPDRV_LIFECYCLE_CYCLES sets the number (the "long" label
// runs 1,000 and prints the figures).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <thread>

#include "platform/kernel/dpc.h"
#include "tests/integration/bounded_stream.h"
#include "tests/integration/capture_fixture.h"
#include "tests/integration/card_filters.h"

namespace integration {
namespace {

using sim::tw5864::BoardConfig;

constexpr sim::SimTime kFramePeriod = 333667;
// Machine time every stream has to deliver again after a leg, and to end after a removal.
constexpr sim::SimTime kDeliveryBound = sim::kTicksPerSecond / 2;
constexpr sim::SimTime kEndBound = sim::kTicksPerSecond / 4;
// The longest a stream of a card beside the one under test may go without a delivery (machine
// time): deferred calls held back for a leg hold them machine-wide for a tenth of a second.
constexpr sim::SimTime kBesideGapBound = 5'000'000;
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
  BoardConfig config;
  std::vector<PinKind> kinds;  // opened on every input
};

// The cards of a machine: the legs run on the first; the others stream beside it.
struct MachineCards {
  const char* name;
  std::vector<Board> cards;
};

std::vector<MachineCards> Setups() {
  const PinKind preview704{"preview", true, [](const KSDATARANGE& r) { return IsYv12Width(r, 704); }};
  const PinKind preview352{"preview", true, [](const KSDATARANGE& r) { return IsYv12Width(r, 352); }};
  const PinKind main{"main", true, FourCc(kFourCcH264)};
  const PinKind secondary{"secondary", true, FourCc(kFourCcX264)};
  const PinKind audio{"audio", false, IsPcm16k};
  const Board four{BoardConfig::FourInput(), {preview704, main, secondary, audio}};
  const Board eight{BoardConfig::EightInput(0x00), {preview352, audio}};
  return {{"FourInput", {four}}, {"EightInput", {eight}}, {"FourInputBesideEightInput", {four, eight}}};
}

enum class Leg {
  kSleepD1,
  kSleepD2,
  kSleepD3,
  kSleepWithDeferredCallsQueued,
  kStreamStepsWhileAsleep,
  kPnpStopThenStart,
  kQueryRemoveThenCancelRemove,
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
    {"QueryRemoveThenCancelRemove", Leg::kQueryRemoveThenCancelRemove},
    {"SurpriseRemovalThenReplug", Leg::kSurpriseRemovalThenReplug},
    {"RemovalWhileAsleep", Leg::kRemovalWhileAsleep},
    {"StopWithDeferredCallsQueued", Leg::kStopWithDeferredCallsQueued},
    {"RemovalWithDeferredCallsQueued", Leg::kRemovalWithDeferredCallsQueued},
};

struct LegParam {
  std::size_t setup;
  LegCase leg;
};

class PowerPnpLegsTest : public CaptureTest, public ::testing::WithParamInterface<LegParam> {
 protected:
  void SetUp() override {
    setup_ = Setups()[GetParam().setup];
    board_ = setup_.cards.front();
    CaptureTest::SetUp();
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }
  void TearDown() override {
    CloseStreams();
    CloseStreams(beside_);
    if (clock_ != nullptr) ksuser::CloseHandle(clock_);
    CaptureTest::TearDown();
  }
  host::MachineHostOptions Options() override {
    host::MachineHostOptions options;
    options.cards.clear();
    const std::vector<MachineCards> setups = Setups();
    for (const Board& board : setups[GetParam().setup].cards) options.cards.push_back(board.config);
    return options;
  }

  // The card under test.
  ksim::DeviceNode* node() { return host_->cards().node(0); }

  std::unique_ptr<BoundedStream> Open(const PinKind& kind, std::size_t card, int input,
                                      const capture::RangeChooser& choose) {
    const auto filters = CardFilters(kind.video ? KSCATEGORY_VIDEO : KSCATEGORY_AUDIO, *host_->cards().node(card));
    auto stream = std::make_unique<BoundedStream>(
        std::string(kind.name) + (card == 0 ? " " : " of card " + std::to_string(card) + " ") + std::to_string(input),
        machine().clock());
    capture::PinStreamOptions options{filters.at(input).path, 0, choose, kind.video, 4, clock_};
    if (!kind.video) options.read_size = 4096;
    EXPECT_EQ(stream->Open(options), "") << stream->name();
    stream->Start();
    return stream;
  }
  void Open(const PinKind& kind, int input, const capture::RangeChooser& choose) {
    streams_.push_back(Open(kind, 0, input, choose));
  }

  void OpenEveryPin() {
    const int inputs = static_cast<int>(CardFilters(KSCATEGORY_VIDEO, *node()).size());
    ASSERT_GT(inputs, 0);
    for (int input = 0; input < inputs; ++input) {
      for (const PinKind& kind : board_.kinds) Open(kind, input, kind.choose);
    }
    ASSERT_EQ(streams_.size(), 16u);
  }

  // Every pin of the cards beside the one under test.
  void OpenEveryPinBeside() {
    for (std::size_t card = 1; card < setup_.cards.size(); ++card) {
      const std::size_t inputs = CardFilters(KSCATEGORY_VIDEO, *host_->cards().node(card)).size();
      ASSERT_GT(inputs, 0u);
      for (std::size_t input = 0; input < inputs; ++input) {
        for (const PinKind& kind : setup_.cards[card].kinds) {
          beside_.push_back(Open(kind, card, static_cast<int>(input), kind.choose));
        }
      }
    }
  }

  void CloseStreams(std::vector<std::unique_ptr<BoundedStream>>& streams) {
    ReturnsPromptly("stopping the streams", [&] {
      for (auto& stream : streams) stream->Stop();
    });
    for (auto& stream : streams) {
      CheckCompletions(*stream, stream->Take());
      EXPECT_EQ(stream->late_reads(), 0) << stream->name();
      last_pictures_.erase(stream.get());
    }
    streams.clear();
  }
  void CloseStreams() { CloseStreams(streams_); }

  // As Plug and Play needs before it removes a device. Alone in the machine, the card's test
  // closes every handle of the process (the clock is made again for the next pins); beside
  // another card it closes its own pins and filters only.
  void CloseAllHandles() {
    CloseStreams();
    if (!beside_.empty()) return;
    ksuser::CloseProcessHandles();
    ASSERT_EQ(ksuser::CreateClock(&clock_), static_cast<DWORD>(ERROR_SUCCESS));
  }

  // The pins of the other cards streamed on through the leg: every read came back with data, none
  // late, no stretch without a delivery, picture gaps equal to the drop counts.
  void ExpectBesideUndisturbed(sim::SimTime since, const std::string& after) {
    const sim::SimTime now = machine().clock().Now();
    for (auto& stream : beside_) {
      SCOPED_TRACE(stream->name() + " through " + after);
      const std::vector<Completion> completions = stream->Take();
      CheckCompletions(*stream, completions);
      EXPECT_FALSE(stream->ended());
      EXPECT_EQ(stream->late_reads(), 0);
      sim::SimTime last = since;
      for (const Completion& done : completions) {
        EXPECT_EQ(done.status, static_cast<DWORD>(ERROR_SUCCESS));
        if (done.status != ERROR_SUCCESS || done.data_used == 0) continue;
        EXPECT_LE(done.at - last, kBesideGapBound) << "no delivery from " << last << " to " << done.at;
        last = std::max(last, done.at);
        if (stream->video()) beside_drops_ = std::max(beside_drops_, done.drop_count);
      }
      EXPECT_LE(now - last, kBesideGapBound) << "no delivery since " << last;
    }
  }

  // Every read came back with data or a status that says the stream ended; a video stream's
  // picture numbers skip exactly the pictures its drop count counts, from the stream's first
  // picture on (through every sleep and wake of the card).
  void CheckCompletions(const BoundedStream& stream, const std::vector<Completion>& completions) {
    SCOPED_TRACE(stream.name());
    EXPECT_EQ(stream.lost_reads(), 0) << "reads never came back after the stop";
    Completion carried;
    const Completion* previous = nullptr;
    if (auto last = last_pictures_.find(&stream); last != last_pictures_.end()) {
      carried = last->second;
      previous = &carried;
    }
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
    if (previous != nullptr) last_pictures_[&stream] = *previous;
  }

  // Runs the streams on until every one delivered data since `since`, at most for kDeliveryBound,
  // and checks what arrived since the last look.
  void ExpectEveryStreamDelivers(sim::SimTime since, const std::string& after) {
    const auto deliveredSince = [since](const Completion& done) {
      return done.status == ERROR_SUCCESS && done.data_used != 0 && done.at >= since;
    };
    std::vector<std::vector<Completion>> arrived(streams_.size());
    const sim::SimTime deadline = machine().clock().Now() + kDeliveryBound;
    for (bool everyStreamDelivered = false; !everyStreamDelivered && machine().clock().Now() < deadline;) {
      RunFor(kFramePeriod);
      everyStreamDelivered = true;
      for (std::size_t i = 0; i < streams_.size(); ++i) {
        std::vector<Completion> taken = streams_[i]->Take();
        arrived[i].insert(arrived[i].end(), taken.begin(), taken.end());
        everyStreamDelivered = everyStreamDelivered && std::ranges::any_of(arrived[i], deliveredSince);
      }
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      BoundedStream& stream = *streams_[i];
      CheckCompletions(stream, arrived[i]);
      const auto first = std::ranges::find_if(arrived[i], deliveredSince);
      ASSERT_NE(first, arrived[i].end()) << stream.name() << " delivers nothing after " << after;
      if (stream.name().starts_with("preview") && after == "wake") {
        EXPECT_LE(first->at - since, 2 * kFramePeriod) << stream.name() << " resumes late after " << after;
      }
      EXPECT_EQ(stream.late_reads(), 0) << stream.name();
    }
  }

  // Every stream ended: each read came back within kEndBound.
  void ExpectEveryStreamEnded(const std::string& after) {
    const auto ended = [](const std::unique_ptr<BoundedStream>& stream) { return stream->ended(); };
    const sim::SimTime deadline = machine().clock().Now() + kEndBound;
    while (!std::ranges::all_of(streams_, ended) && machine().clock().Now() < deadline) RunFor(kFramePeriod);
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
  // A removal that Plug and Play queries while pins are open is refused and cancelled, and the
  // streams run on; once the application closed them the device agrees, refuses new opens until
  // the removal comes or is cancelled, and after the cancel streams as before.
  void QueryRemoveAndCancel() {
    auto& pnp = host_->cards().pnp();
    NTSTATUS refused = STATUS_SUCCESS;
    ReturnsPromptly("query-remove with open pins", [&] { refused = pnp.QueryRemove(node()); });
    EXPECT_EQ(refused, STATUS_DEVICE_BUSY);
    ExpectEveryStreamDelivers(machine().clock().Now(), "the refused query-remove");
    ReturnsPromptly("cancel-remove", [&] { EXPECT_EQ(pnp.CancelRemove(node()), STATUS_SUCCESS); });
    ExpectEveryStreamDelivers(machine().clock().Now(), "cancel-remove");

    const std::vector<ksuser::DeviceInterface> filters = CardFilters(KSCATEGORY_VIDEO, *node());
    ASSERT_FALSE(filters.empty());
    CloseAllHandles();
    ReturnsPromptly("query-remove", [&] { ASSERT_EQ(pnp.QueryRemove(node()), STATUS_SUCCESS); });
    HANDLE filter = nullptr;
    EXPECT_EQ(ksuser::OpenDevice(filters.front().path, &filter), static_cast<DWORD>(ERROR_BUSY))
        << "a filter opened while its removal was pending";
    if (filter != nullptr) ksuser::CloseHandle(filter);
    ReturnsPromptly("cancel-remove", [&] { ASSERT_EQ(pnp.CancelRemove(node()), STATUS_SUCCESS); });
  }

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
  // delivery resuming beside it: the held calls run while (or after) the step tears down. The
  // releasing thread takes part in the machine clock, so machine time cannot run on while it
  // waits for a processor (the card beside would go seconds without a delivery).
  void WithDeferredCallsQueued(const std::function<void()>& step) {
    ksim::HoldDpcDelivery(true);
    RunFor(kSecond / 10);
    sim::Clock& clock = machine().clock();
    std::thread release([&clock, ticket = clock.Reserve("deferred-call release")]() mutable {
      clock.Attach(ticket);
      ksim::HoldDpcDelivery(false);
      clock.Leave();
    });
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
            if (first(stream)) {
              CheckCompletions(*stream, stream->Take());
              last_pictures_.erase(stream.get());
            }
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
      case Leg::kQueryRemoveThenCancelRemove:
        QueryRemoveAndCancel();
        OpenEveryPin();
        ExpectEveryStreamDelivers(machine().clock().Now(), "the cancelled removal");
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

  MachineCards setup_;
  Board board_;
  HANDLE clock_ = nullptr;
  std::vector<std::unique_ptr<BoundedStream>> streams_;
  std::vector<std::unique_ptr<BoundedStream>> beside_;  // the pins of the other cards
  LONGLONG beside_drops_ = 0;
  // The last picture checked of every open stream, so that the check runs on across looks.
  std::map<const BoundedStream*, Completion> last_pictures_;
};

TEST_P(PowerPnpLegsTest, EveryPinStreamsThroughTheLeg) {
  const int cycles = CycleCount();
  OpenEveryPinBeside();
  OpenEveryPin();
  RunFor(kSecond / 4);
  for (auto& stream : streams_) CheckCompletions(*stream, stream->Take());
  ExpectBesideUndisturbed(0, "the start");
  const auto started = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const sim::SimTime leg_start = machine().clock().Now();
    RunLeg(GetParam().leg.leg);
    ExpectBesideUndisturbed(leg_start, GetParam().leg.name);
    if (HasFatalFailure() || (HasFailure() && cycles > 10)) break;
  }
  CloseStreams();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s / %s: %d cycles with 16 pins streaming", setup_.name, GetParam().leg.name, cycles);
  if (!beside_.empty()) {
    std::printf(" and %zu beside them (%lld pictures dropped)", beside_.size(), static_cast<long long>(beside_drops_));
  }
  std::printf(", %.3f s per cycle\n", seconds / cycles);
}

std::vector<LegParam> AllLegs() {
  std::vector<LegParam> params;
  for (std::size_t setup = 0; setup < Setups().size(); ++setup) {
    for (const LegCase& leg : kLegs) params.push_back({setup, leg});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(EveryBoard, PowerPnpLegsTest, ::testing::ValuesIn(AllLegs()),
                         [](const ::testing::TestParamInfo<LegParam>& info) {
                           return std::string(Setups()[info.param.setup].name) + "_" + info.param.leg.name;
                         });

}  // namespace
}  // namespace integration
