/*
 * Tests how the simulated kernel delivers a TestDevice's interrupts. SetUp plugs the device into
 * the simulated PCI bus, maps its register window and initializes the card's DPC, and each test
 * then connects OnInterrupt in a chosen mode. A test raises status bits on the device and polls
 * until the DPC count reaches a target. OnInterrupt acknowledges the bits and queues the DPC, and
 * OnDpc records the thread and IRQL it ran on. Card's atomics are written on the delivering and
 * DPC threads and read by the test thread only after WaitForDpcs returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/wdm.h"
#include "tests/platform/kernel/test_device.h"
#include "tests/support/kernel_fixture.h"

namespace {

using testing_support::TestDevice;

// State shared by the service routine, the DPC and the test body. The counters and flags are
// atomic because the routines write them on other threads than the one that asserts on them.
struct Card {
  volatile ULONG* registers = nullptr;
  PKINTERRUPT interrupt = nullptr;
  KDPC dpc;
  std::atomic<int> isr_calls{0};
  std::atomic<int> dpc_calls{0};
  // IRQL seen inside OnInterrupt; the first test expects it to be above DISPATCH_LEVEL.
  std::atomic<KIRQL> isr_irql{0};
  std::atomic<bool> inside_synchronized{false};
  // Counts service-routine runs that saw inside_synchronized set; the synchronization test expects
  // zero.
  std::atomic<int> isr_during_synchronized{0};
  std::atomic<std::thread::id> isr_thread{};
  std::atomic<std::thread::id> dpc_thread{};
  std::atomic<KIRQL> dpc_irql{0};
  // Set by another DPC while it runs: the card's DPC must never run beside it.
  std::atomic<bool> other_dpc_running{false};
  // Counts OnDpc runs that began while other_dpc_running was true; the DPC-ordering test expects
  // zero.
  std::atomic<int> dpc_beside_other{0};

  // Offsets are byte offsets into the mapped window, divided by 4 to index the ULONG pointer:
  // kScratch 0x10 becomes registers + 4.
  ULONG Read(ULONG offset) { return READ_REGISTER_ULONG(registers + offset / 4); }
  void Write(ULONG offset, ULONG value) { WRITE_REGISTER_ULONG(registers + offset / 4, value); }
};

// What a routine run from the test gets: the card and the device behind it.
struct Context {
  Card* card;
  TestDevice* device;
};

// Returning FALSE when no status bit is set tells the kernel this card did not raise the line, so
// nothing is counted or queued.
BOOLEAN OnInterrupt(PKINTERRUPT, PVOID context) {
  auto* card = static_cast<Card*>(context);
  ULONG status = card->Read(TestDevice::kStatus);
  if (status == 0) return FALSE;
  card->isr_calls.fetch_add(1);
  card->isr_irql = KeGetCurrentIrql();
  card->isr_thread = std::this_thread::get_id();
  if (card->inside_synchronized) card->isr_during_synchronized.fetch_add(1);
  // Status is write-1-to-clear, so writing back what was read clears exactly those bits; the
  // device then drops its level line if no enabled bit is left. Without this step a
  // level-sensitive line would stay asserted.
  card->Write(TestDevice::kStatus, status);
  // The status bits travel as the DPC's first argument through a ULONG_PTR cast; OnDpc does not
  // read them.
  KeInsertQueueDpc(&card->dpc, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(status)), nullptr);
  return TRUE;
}

// Records which thread and IRQL the DPC ran on, and whether the other test DPC was running at that
// moment.
void OnDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* card = static_cast<Card*>(context);
  card->dpc_thread = std::this_thread::get_id();
  card->dpc_irql = KeGetCurrentIrql();
  if (card->other_dpc_running) card->dpc_beside_other.fetch_add(1);
  card->dpc_calls.fetch_add(1);
}

class InterruptTest : public testing_support::KernelTest {
 protected:
  // The DPC is initialized here, before any Connect, because the service routine queues it as soon
  // as an interrupt arrives.
  void SetUp() override {
    KernelTest::SetUp();
    device_ = std::make_shared<TestDevice>();
    slot_ = machine().pci().Plug(device_);
    PHYSICAL_ADDRESS window;
    window.QuadPart = static_cast<LONGLONG>(slot_.bars[0].first);
    // BAR 0 is 0x1000 bytes, which matches TestDevice's BarSizes; it is mapped uncached so that
    // every register access reaches the device.
    card_.registers = static_cast<volatile ULONG*>(MmMapIoSpace(window, 0x1000, MmNonCached));
    ASSERT_NE(card_.registers, nullptr);
    KeInitializeDpc(&card_.dpc, OnDpc, &card_);
  }
  // Teardown disconnects first, so no new service routine can run, then flushes queued DPCs before
  // unmapping and releasing the device. The disconnect is skipped when a test has already
  // disconnected and cleared the pointer.
  void TearDown() override {
    if (card_.interrupt) IoDisconnectInterrupt(card_.interrupt);
    KeFlushQueuedDpcs();
    MmUnmapIoSpace(const_cast<ULONG*>(card_.registers), 0x1000);
    device_.reset();
    KernelTest::TearDown();
  }
  // The same derived IRQL is passed as both Irql and SynchronizeIrql. The vector is connected as
  // shareable, with processor mask 1 and no floating-point save.
  NTSTATUS Connect(KINTERRUPT_MODE mode) {
    KIRQL level = static_cast<KIRQL>(slot_.interrupt_level + 4);
    return IoConnectInterrupt(&card_.interrupt, OnInterrupt, &card_, nullptr, slot_.interrupt_vector, level, level,
                              mode, TRUE, 1, FALSE);
  }
  // Polls up to 1000 times with a 1 ms relative delay (-10000 in 100 ns units), so it waits about
  // one second at most. On timeout it returns silently and leaves the failure to the caller's
  // expectations.
  void WaitForDpcs(int count) {
    for (int i = 0; i < 1000 && card_.dpc_calls.load() < count; ++i) {
      LARGE_INTEGER delay;
      delay.QuadPart = -10000;
      KeDelayExecutionThread(KernelMode, FALSE, &delay);
    }
  }

  std::shared_ptr<TestDevice> device_;
  sim::PciSlot slot_;
  Card card_;
};

// The scratch round trip proves the mapping reaches the device before any interrupt is involved.
// Enabling 0xFF lets status bit value 1 raise the line.
TEST_F(InterruptTest, RoutineRunsAtDeviceLevelWithItsContextAndQueuesItsDpc) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  card_.Write(TestDevice::kScratch, 0x5A5A5A5A);
  EXPECT_EQ(card_.Read(TestDevice::kScratch), 0x5A5A5A5Au);
  card_.Write(TestDevice::kEnable, 0xFF);
  device_->Raise(1);
  WaitForDpcs(1);
  EXPECT_EQ(card_.isr_calls.load(), 1);
  EXPECT_EQ(card_.dpc_calls.load(), 1);
  EXPECT_GT(card_.isr_irql.load(), DISPATCH_LEVEL);
}

// Compares thread ids: the DPC queued from the service routine is expected on the same thread that
// delivered the interrupt, at exactly DISPATCH_LEVEL.
TEST_F(InterruptTest, TheDpcOfAnInterruptRunsOnTheDeliveringThreadAfterTheRoutine) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  card_.Write(TestDevice::kEnable, 0xFF);
  device_->Raise(1);
  WaitForDpcs(1);
  ASSERT_EQ(card_.dpc_calls.load(), 1);
  EXPECT_EQ(card_.dpc_thread.load(), card_.isr_thread.load());
  EXPECT_EQ(card_.dpc_irql.load(), DISPATCH_LEVEL);
}

// Another DPC raises the card's interrupt while it runs. The card's DPC, queued by the service
// routine, must not start until that DPC has finished.
TEST_F(InterruptTest, AnInterruptsDpcWaitsForTheDpcThatIsRunning) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  card_.Write(TestDevice::kEnable, 0xFF);
  Context context{&card_, device_.get()};
  // A DPC queued from here runs on the DPC thread; the interrupt it raises is serviced meanwhile.
  KDPC other;
  KeInitializeDpc(
      &other,
      [](PKDPC, PVOID c, PVOID, PVOID) {
        auto* ctx = static_cast<Context*>(c);
        ctx->card->other_dpc_running = true;
        ctx->device->Raise(1);
        // Waits for the service routine for up to 100000 stalls of 10 µs each, then stalls 100
        // more, so that a DPC that did not wait would show up in dpc_beside_other.
        for (int i = 0; i < 100000 && ctx->card->isr_calls.load() == 0; ++i) KeStallExecutionProcessor(10);
        for (int i = 0; i < 100; ++i) KeStallExecutionProcessor(10);  // room for a DPC that would not wait
        ctx->card->other_dpc_running = false;
      },
      &context);
  KeInsertQueueDpc(&other, nullptr, nullptr);
  WaitForDpcs(1);
  EXPECT_EQ(card_.isr_calls.load(), 1);
  EXPECT_EQ(card_.dpc_calls.load(), 1);
  EXPECT_EQ(card_.dpc_beside_other.load(), 0);
}

// Raises the line inside a KeSynchronizeExecution routine. The service routine must not run until
// the routine returns, and it must still run exactly once afterwards.
TEST_F(InterruptTest, SynchronizedRoutineExcludesTheServiceRoutine) {
  ASSERT_EQ(Connect(LevelSensitive), STATUS_SUCCESS);
  card_.Write(TestDevice::kEnable, 0xFF);
  Context context{&card_, device_.get()};
  KeSynchronizeExecution(
      card_.interrupt,
      [](PVOID c) -> BOOLEAN {
        auto* ctx = static_cast<Context*>(c);
        ctx->card->inside_synchronized = true;
        ctx->device->Raise(1);  // the line rises while we hold the interrupt lock
        for (int i = 0; i < 200; ++i) KeStallExecutionProcessor(10);
        ctx->card->inside_synchronized = false;
        return TRUE;
      },
      &context);
  WaitForDpcs(1);
  EXPECT_EQ(card_.isr_calls.load(), 1);
  EXPECT_EQ(card_.isr_during_synchronized.load(), 0);
}

// In latched mode each rising edge is delivered once. Raise(1) and Raise(4) give two edges because
// the first service routine cleared bit 1 before the second raise.
TEST_F(InterruptTest, LatchedModeDeliversOncePerEdgeAndDisconnectStopsDelivery) {
  ASSERT_EQ(Connect(Latched), STATUS_SUCCESS);
  card_.Write(TestDevice::kEnable, 0xFF);
  device_->Raise(1);
  WaitForDpcs(1);
  device_->Raise(4);
  WaitForDpcs(2);
  EXPECT_EQ(card_.isr_calls.load(), 2);
  // Clearing the pointer stops TearDown from disconnecting a second time.
  IoDisconnectInterrupt(card_.interrupt);
  card_.interrupt = nullptr;
  device_->Raise(1);
  LARGE_INTEGER delay;
  // Waits 10 ms (relative, 100 ns units) to give a delivery that should not happen time to show
  // up.
  delay.QuadPart = -100000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  EXPECT_EQ(card_.isr_calls.load(), 2);
  // Clears every status bit left by the undelivered raise, so the line is low before teardown.
  card_.Write(TestDevice::kStatus, 0xFF);
}

TEST_F(InterruptTest, ConnectingAnUnknownVectorFails) {
  PKINTERRUPT interrupt = nullptr;
  // Vector 0x7777 is not one the simulated machine assigned, so the connect fails and leaves the
  // output pointer null.
  EXPECT_EQ(IoConnectInterrupt(&interrupt, OnInterrupt, &card_, nullptr, 0x7777, 9, 9, LevelSensitive, FALSE, 1,
                               FALSE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(interrupt, nullptr);
}

}  // namespace
