// A started card model with a driver device around it, for the encoder's scheduler, completion
// and fill: the chip initialised, the encoder stream table and input engine set up, and events
// delivered by the test the way the interrupt routine and the deferred call would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "driver/core/registry_access.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/pipeline/encoder_control.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/card.h"
#include "tests/driver/pipeline/encoder/encoder_test_support.h"
#include "tests/support/card_device_fixture.h"

namespace encoder_testing {

constexpr ULONG kDeviceNumber = 3;
constexpr ULONG kEncoderStatus = 0x02;
constexpr ULONG kTickStatus = 0x40;

class EncoderCardTest : public testing_support::CardDeviceTest {
 protected:
  // Boots the card and the chip; the test then sets settings and calls StartEncoder().
  void Boot(sim::tw5864::BoardConfig config = sim::tw5864::BoardConfig::FourInput()) {
    PlugCard(config);
    device_->m_nDeviceNumber = kDeviceNumber;
    StartChip();
  }

  void StartEncoder() {
    TW5864_ResetEncoderEngineState(device_);
    TW5864_InitializeEncoderStreams(device_);
    encodes_seen_ = card_->counters().encodes_completed.load();
    ticks_seen_ = card_->counters().ticks.load();
  }


  EncoderWorkArea& area() { return device_->m_pChipWorkArea->Encoder; }
  EncoderStream& stream(ULONG index) { return area().Streams[index]; }

  void Event(ULONG status, ULONG value = 0) { TW5864_OnEncoderEvent(events_.Work(device_), status, value); }

  // Waits for the card's next encoder completion or periodic tick and delivers it as the
  // interrupt routine and the deferred call would (the completion first when both are due).
  // Returns the status delivered.
  ULONG DeliverNextEvent() {
    const sim::tw5864::CardCounters& counters = card_->counters();
    EXPECT_TRUE(RunUntil([&] {
      return counters.encodes_completed.load() > encodes_seen_ || counters.ticks.load() > ticks_seen_;
    }));
    if (counters.encodes_completed.load() > encodes_seen_) {
      ++encodes_seen_;
      ULONG length = TW5864_ReadRegister(device_, 0x1004);
      if (length > 0x300000) length = 0x300000;
      TW5864_WriteRegister(device_, 0x18000, kEncoderStatus);
      TW5864_WriteRegister(device_, 0x8814, 1);
      Event(kEncoderStatus, length);
      return kEncoderStatus;
    }
    ticks_seen_ = counters.ticks.load();
    TW5864_WriteRegister(device_, 0x18000, kTickStatus);
    Event(kTickStatus);
    return kTickStatus;
  }

  // Delivers events until the engine has started one more picture than before.
  void RunUntilEncodeStarts() {
    const std::uint64_t started = card_->counters().encodes_started.load();
    for (int i = 0; i < 200 && card_->counters().encodes_started.load() == started; ++i) DeliverNextEvent();
    ASSERT_GT(card_->counters().encodes_started.load(), started) << "no picture was started";
  }

  bool RunUntil(const std::function<bool()>& done, sim::SimTime timeout = 10 * sim::kTicksPerSecond) {
    std::unique_lock lock(clock().mutex());
    return clock().WaitUntil(lock, done, clock().Now() + timeout, "test: a card event");
  }


  void ExpectCardProgrammedWell() {
    EXPECT_EQ(card_->misprogramming_count(), 0u) << ::testing::PrintToString(card_->MisprogrammingMessages());
  }

  EventArrays events_;
  std::uint64_t encodes_seen_ = 0;
  std::uint64_t ticks_seen_ = 0;
};

}  // namespace encoder_testing
