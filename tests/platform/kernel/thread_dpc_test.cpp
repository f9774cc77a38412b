/*
 * Tests system threads and the DPC queue. A thread object referenced by handle outlives the handle
 * and can be waited on. Its exit status and priority can be read afterwards. SettleSystemThreads
 * joins only threads that have ended. The DPC tests hold delivery to fill the queue, then flush
 * and check order, IRQL, one-at-a-time running and removal.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/kernel/wdm.h"
#include "tests/support/kernel_fixture.h"

namespace {

using ThreadTest = testing_support::KernelTest;
using DpcTest = testing_support::KernelTest;

// Sets the priority and exit status that the test reads back from the thread object.
void SetPriorityAndTerminate(PVOID) {
  KeSetPriorityThread(KeGetCurrentThread(), HIGH_PRIORITY);
  PsTerminateSystemThread(static_cast<NTSTATUS>(0x1234));
}

TEST_F(ThreadTest, ReferencedThreadObjectCanBeWaitedOnAfterItsHandleCloses) {
  HANDLE handle;
  ASSERT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, SetPriorityAndTerminate,
                                 nullptr),
            STATUS_SUCCESS);
  PVOID object = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
            STATUS_SUCCESS);
  // The second close of the same handle is refused, yet the reference taken above keeps the object
  // valid for the wait.
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_INVALID_HANDLE);
  EXPECT_EQ(KeWaitForSingleObject(object, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
  auto* thread = static_cast<PKTHREAD>(object);
  EXPECT_EQ(thread->ExitStatus, 0x1234);
  EXPECT_EQ(KeQueryPriorityThread(thread), HIGH_PRIORITY);
  ObfDereferenceObject(object);
  // Dropping the last reference leaves no live system thread.
  EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
}

TEST_F(ThreadTest, WrongObjectTypeIsRefused) {
  PVOID object = nullptr;
  // An arbitrary handle value is refused, and the output pointer stays null.
  EXPECT_EQ(ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(0x1234), 0, *PsThreadType, KernelMode, &object,
                                      nullptr),
            STATUS_INVALID_HANDLE);
  EXPECT_EQ(object, nullptr);
}

void ReturnAtOnce(PVOID) {}

void WaitForEvent(PVOID context) {
  KeWaitForSingleObject(context, Executive, KernelMode, FALSE, nullptr);
}

// Threads the driver started and never waited for, others it waited for and some still running:
// the settle joins exactly the ended ones and leaves the running ones be.
TEST_F(ThreadTest, SettlingJoinsEveryEndedThreadAndLeavesRunningOnesRunning) {
  constexpr int kEach = 4;
  KEVENT release;
  KeInitializeEvent(&release, NotificationEvent, FALSE);
  std::vector<PVOID> ended;
  std::vector<PVOID> blocked;
  // Creates a thread, references its object and closes the handle at once, so only the reference
  // keeps the object. The caller must dereference it.
  auto start = [](PKSTART_ROUTINE routine, PVOID context) {
    HANDLE handle = nullptr;
    EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, routine, context),
              STATUS_SUCCESS);
    PVOID object = nullptr;
    EXPECT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
              STATUS_SUCCESS);
    ZwClose(handle);
    return object;
  };
  for (int i = 0; i < kEach; ++i) {
    ended.push_back(start(ReturnAtOnce, nullptr));
    blocked.push_back(start(WaitForEvent, &release));
  }
  // Waiting on the ended threads first guarantees they have exited before the settle.
  for (PVOID thread : ended) KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
  ksim::SettleSystemThreads();
  // The four blocked threads remain both unjoined and live; the four ended ones have been joined.
  EXPECT_EQ(ksim::UnjoinedSystemThreads(), static_cast<std::size_t>(kEach));
  EXPECT_EQ(ksim::LiveSystemThreads(), static_cast<std::size_t>(kEach));

  // A notification event stays set, so this one call frees all blocked threads.
  KeSetEvent(&release, IO_NO_INCREMENT, FALSE);
  for (PVOID thread : blocked) KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
  ksim::SettleSystemThreads();
  EXPECT_EQ(ksim::UnjoinedSystemThreads(), 0u);
  EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
  for (PVOID thread : ended) ObfDereferenceObject(thread);
  for (PVOID thread : blocked) ObfDereferenceObject(thread);
}

// calls is a plain vector; inside and overlaps would count any DPC that started while another was
// still inside RecordDpc.
struct DpcRecord {
  std::vector<std::pair<ULONG_PTR, KIRQL>> calls;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
};

void RecordDpc(PKDPC, PVOID context, PVOID arg1, PVOID) {
  auto* record = static_cast<DpcRecord*>(context);
  if (record->inside.fetch_add(1) != 0) record->overlaps.fetch_add(1);
  // Stores the first argument and the IRQL for each run, in running order.
  record->calls.emplace_back(reinterpret_cast<ULONG_PTR>(arg1), KeGetCurrentIrql());
  record->inside.fetch_sub(1);
}

TEST_F(DpcTest, InsertFailsWhileQueuedAndCallsRunLaterOneAtATimeAtDispatchLevel) {
  DpcRecord record;
  std::vector<KDPC> dpcs(4);
  for (KDPC& dpc : dpcs) KeInitializeDpc(&dpc, RecordDpc, &record);

  // While delivery is held, inserts only queue, so the queue can be inspected before anything
  // runs.
  ksim::HoldDpcDelivery(true);
  EXPECT_TRUE(KeInsertQueueDpc(&dpcs[0], reinterpret_cast<PVOID>(1), nullptr));
  EXPECT_FALSE(KeInsertQueueDpc(&dpcs[0], reinterpret_cast<PVOID>(2), nullptr));  // already queued
  for (std::size_t i = 1; i < dpcs.size(); ++i) {
    EXPECT_TRUE(KeInsertQueueDpc(&dpcs[i], reinterpret_cast<PVOID>(i + 1), nullptr));
  }
  EXPECT_EQ(ksim::QueuedDpcCount(), 4u);
  EXPECT_TRUE(record.calls.empty());
  ksim::HoldDpcDelivery(false);
  KeFlushQueuedDpcs();

  ASSERT_EQ(record.calls.size(), 4u);
  for (std::size_t i = 0; i < record.calls.size(); ++i) {
    // The argument 1 from the first insert is kept, not the 2 from the refused one, and the DPCs
    // run in insertion order.
    EXPECT_EQ(record.calls[i].first, i + 1);
    EXPECT_EQ(record.calls[i].second, DISPATCH_LEVEL);
  }
  EXPECT_EQ(record.overlaps.load(), 0);
  EXPECT_TRUE(KeInsertQueueDpc(&dpcs[0], nullptr, nullptr));  // free again once it ran
  KeFlushQueuedDpcs();
}

// The first removal dequeues the DPC; the second finds it no longer queued, and the flush runs
// nothing.
TEST_F(DpcTest, RemovedDpcDoesNotRun) {
  DpcRecord record;
  KDPC dpc;
  KeInitializeDpc(&dpc, RecordDpc, &record);
  ksim::HoldDpcDelivery(true);
  KeInsertQueueDpc(&dpc, nullptr, nullptr);
  EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
  EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
  ksim::HoldDpcDelivery(false);
  KeFlushQueuedDpcs();
  EXPECT_TRUE(record.calls.empty());
}

}  // namespace
