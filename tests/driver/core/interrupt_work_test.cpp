// The interrupt service routine, the deferred-call ring and the stream slots against a scripted
// card: which class is served, what is acknowledged, what the deferred call hands to the streams.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/interrupt_service.h"
#include "driver/core/stream_slots.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/interrupt.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/scripted_card.h"

namespace {

using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Builds a CDevice by hand on a scripted card, setting only the fields the interrupt routine, the
// deferred call and the slot functions read.
class InterruptWorkTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ksim::DebugLog::Clear();
    card_ = std::make_shared<testing_support::ScriptedCard>();
    slot_ = &machine().pci().Plug(card_, 3);
    // Zeroed so every field not set below reads as null or 0, including m_pInterruptObject, which
    // TearDown checks.
    device_ = static_cast<CDevice*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(CDevice), POOL_TAG("Cdev")));
    std::memset(static_cast<void*>(device_), 0, sizeof(CDevice));
    PHYSICAL_ADDRESS window;
    window.QuadPart = static_cast<LONGLONG>(slot_->bars[0].first);
    // The window maps BAR 0 of the scripted card, so the driver's register reads and writes reach
    // card_ and show up in TakeWrites.
    device_->m_Windows[0].VirtualAddress = MmMapIoSpace(window, slot_->bars[0].second, MmNonCached);
    device_->m_Windows[0].Length = static_cast<ULONG>(slot_->bars[0].second);
    device_->m_pPciIdentity =
        static_cast<PciIdentity*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PciIdentity), kDeviceTag));
    *device_->m_pPciIdentity = PciIdentity{0x1797, 0x5864, 0x5864, 0, 0, 0};
    device_->m_pStreamSlotTable =
        static_cast<StreamSlotTable*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(StreamSlotTable), kDeviceTag));
    std::memset(device_->m_pStreamSlotTable, 0, sizeof(StreamSlotTable));
    KeInitializeSpinLock(&device_->m_DpcLock);
    device_->m_nPowerState = PowerDeviceD0;  // started: the chip is awake
    KeInitializeSpinLock(&device_->m_StreamPointerLock);
    // Each DPC object of the ring runs the driver's deferred call with the device as its context.
    for (KDPC& dpc : device_->m_Dpc) KeInitializeDpc(&dpc, CPCIBaseDevice_OnDpcHandle, device_);
    // Shows in log lines as "#03".
    device_->m_nDeviceNumber = 3;
    // RecordWork is static and reaches the fixture only through current_, so it is set here and
    // cleared in TearDown.
    current_ = this;
  }

  void TearDown() override {
    // Delivery is released first so DPCs a test held can run; disconnecting and then flushing
    // means no deferred call runs once the device is freed below.
    ksim::HoldDpcDelivery(false);
    if (device_->m_pInterruptObject != nullptr) IoDisconnectInterrupt(device_->m_pInterruptObject);
    KeFlushQueuedDpcs();
    // Unplugged before the window is unmapped and the pool blocks are freed.
    machine().pci().Unplug(*card_);
    MmUnmapIoSpace(device_->m_Windows[0].VirtualAddress, device_->m_Windows[0].Length);
    ExFreePool(device_->m_pStreamSlotTable);
    ExFreePool(device_->m_pPciIdentity);
    ExFreePool(device_);
    current_ = nullptr;
    card_.reset();  // its interrupt line waits on the machine's clock
    KernelTest::TearDown();
  }

  // Connected shared and level-sensitive on processor mask 1, with device_ as the routine's
  // context; the ISR cases below call the routine directly instead.
  void Connect() {
    ASSERT_EQ(IoConnectInterrupt(&device_->m_pInterruptObject, CPCIBaseDevice_OnInterruptHandle, device_, nullptr,
                                 slot_->interrupt_vector, static_cast<KIRQL>(slot_->interrupt_level),
                                 static_cast<KIRQL>(slot_->interrupt_level), LevelSensitive, TRUE, 1, FALSE),
              STATUS_SUCCESS);
  }

  // Lines are kept without their line feed.
  bool Logged(const std::string& line) {
    for (const std::string& each : ksim::DebugLog::Lines()) {
      if (each == line) return true;
    }
    return false;
  }

  // The work routine the slots are registered with: records what one deferred call offered and
  // completes the first buffer of every slot named in complete_.
  static void RecordWork(PKSPIN* pins, PKSSTREAM_POINTER*, PVOID, PVOID, PUCHAR* destinations, ULONG* lengths,
                         ULONGLONG* sequences, UCHAR* done, UCHAR*, CDevice*, ULONG status, ULONG value) {
    Call call{status, value, {}, {}};
    for (int slot = 0; slot < kStreamSlots; ++slot) {
      if (pins[slot] != nullptr) call.offered.push_back(slot);
      if (destinations[slot] != nullptr) call.withBuffer.push_back(slot);
      // With complete_ = 0x3, slots 0 and 1 get lengths 100 and 101, sequence 7 and the done flag
      // whether or not they were offered; the driver decides which results it takes.
      if (current_->complete_ & (1u << slot)) {
        lengths[slot] = 100 + slot;
        sequences[slot] = 7;
        done[slot] = 1;
      }
    }
    current_->calls_.push_back(call);
  }

  // What one deferred call was handed: the event status and value, the slots with a pin, and the
  // slots with a destination buffer.
  struct Call {
    ULONG status;
    ULONG value;
    std::vector<int> offered;
    std::vector<int> withBuffer;
  };

  static inline InterruptWorkTest* current_ = nullptr;
  std::shared_ptr<testing_support::ScriptedCard> card_;
  sim::PciSlot* slot_ = nullptr;
  CDevice* device_ = nullptr;
  std::vector<Call> calls_;
  // Bit n marks slot n for completion by RecordWork.
  ULONG complete_ = 0;
};

// One interrupt scenario: register values preloaded on the card, the writes expected after the
// mask write, and whether a DPC is queued and with which event and value.
struct ServiceCase {
  const char* name;
  std::uint32_t status;
  std::uint32_t completion;  // 0x18008
  std::uint32_t info;        // 0x18010
  std::uint32_t length;      // 0x1004
  Writes writes;             // after the mask write 0xFF37
  bool queued;
  ULONG event;
  ULONG value;
};

TEST_F(InterruptWorkTest, ServesOneClassPerInterruptAndAcknowledgesIt) {
  // In the preview case completion 0x9 has bits 0 and 3, each acknowledged on its own at 0x18008
  // with 1 << (5 + input) at 0x8814, and the value 0x00080009 carries the info's low half above
  // the completion. In the audio case only bit 18 of 0x00240000 is acknowledged. A length of
  // 0x500000 is expected capped to 0x300000, and status 0x22 acknowledges only 0x20 and restores
  // 0xFF77.
  const ServiceCase cases[] = {
      {"encoder before preview", 0x12, 0x3, 0, 0x1234, {{0x18000, 2}, {0x8814, 1}}, true, 0x02, 0x1234},
      {"encoded length limited", 0x02, 0, 0, 0x500000, {{0x18000, 2}, {0x8814, 1}}, true, 0x02, 0x300000},
      {"preview inputs 0 and 3",
       0x10,
       0x9,
       0xABCD0008,
       0,
       {{0x18000, 0x10}, {0x18008, 1}, {0x8814, 1u << 5}, {0x18008, 8}, {0x8814, 1u << 8}, {0x18000, 0x10}},
       true,
       0x10,
       0x00080009},
      {"audio: lowest input only",
       0x100,
       0x00240000,
       0x55550000,
       0,
       {{0x18000, 0x100}, {0x18008, 1u << 18}, {0x8814, 1u << 11}},
       true,
       0x100,
       0x55550024},
      {"tick", 0x40, 0, 0, 0, {{0x18000, 0x40}}, true, 0x40, 0},
      {"overflow", 0x22, 0, 0, 0, {{0x18000, 0x20}, {0xC02C, 1}, {0x18004, 0xFF77}}, false, 0, 0},
      {"unknown bits", 0x80000, 0, 0, 0, {{0x18000, 0x80000}, {0x18004, 0xFF77}}, false, 0, 0},
  };
  // Held so each queued DPC stays in m_Dpc[0] for inspection instead of running.
  ksim::HoldDpcDelivery(true);
  for (const ServiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    card_->Set(0x18000, c.status);
    card_->Set(0x18008, c.completion);
    card_->Set(0x18010, c.info);
    card_->Set(0x1004, c.length);
    // Drains what was written earlier, so only this interrupt's writes are compared.
    card_->TakeWrites();
    EXPECT_EQ(CPCIBaseDevice_OnInterruptHandle(nullptr, device_), TRUE);
    // Every claimed interrupt first writes 0xFF37, which differs from 0xFF77 only in bit 0x40; the
    // deferred-call test shows that bit set again later.
    Writes expected{{0x18004, 0xFF37}};
    expected.insert(expected.end(), c.writes.begin(), c.writes.end());
    EXPECT_EQ(card_->TakeWrites(), expected);
    // A non-null DpcData marks the object as queued.
    EXPECT_EQ(device_->m_Dpc[0].DpcData != nullptr, c.queued);
    if (c.queued) {
      EXPECT_EQ(reinterpret_cast<ULONG_PTR>(device_->m_Dpc[0].SystemArgument1), c.event);
      EXPECT_EQ(reinterpret_cast<ULONG_PTR>(device_->m_Dpc[0].SystemArgument2), c.value);
      // Dequeued so the next case finds m_Dpc[0] free.
      KeRemoveQueueDpc(&device_->m_Dpc[0]);
    }
    // With 0x12 the encoder bit 0x02 is served, and the preview bit 0x10 is left set in the status
    // register.
    if (c.status == 0x12) {
      EXPECT_EQ(card_->Get(0x18000), 0x10u) << "the preview bit waits for the next interrupt";
    }
  }
  EXPECT_TRUE(Logged("VURU.INTR.OVERFLOW#03"));
  // Logged by the unknown-bits case, which reports the raw status it read.
  EXPECT_TRUE(Logged("CPCIBaseDevice::OnInterruptHandle( 1797.5864.5864 \xA1\xD1 R00018000 = 0x00080000 )"));
}

TEST_F(InterruptWorkTest, AbsentCardOrNoStatusIsNotClaimed) {
  // 0 means no source is raised; 0xFFFFFFFF is what reads return once a PCI card is gone. Neither
  // is claimed or written to.
  for (std::uint32_t status : {0u, 0xFFFFFFFFu}) {
    card_->Set(0x18000, status);
    card_->TakeWrites();
    EXPECT_EQ(CPCIBaseDevice_OnInterruptHandle(nullptr, device_), FALSE);
    EXPECT_TRUE(card_->TakeWrites().empty());
  }
}

TEST_F(InterruptWorkTest, FullRingUsesLaterObjectsThenDropsTheEvent) {
  // With delivery held no queued DPC runs, so each tick needs another object of the ring.
  ksim::HoldDpcDelivery(true);
  // One more interrupt than the ring has objects.
  for (int i = 0; i <= kDpcRingSize; ++i) {
    card_->Set(0x18000, 0x40);
    EXPECT_EQ(CPCIBaseDevice_OnInterruptHandle(nullptr, device_), TRUE);
  }
  // The test expects numbered lines while later ring objects are tried, then FAIL!! once none is
  // left and the event is dropped.
  EXPECT_TRUE(Logged("CPCIBaseDevice::OnInterruptHandle( KeInsertQueueDpc( 1797.5864.5864 \xA1\xD1 status = "
                     "0x00000040 ) ) WRONG!! (1)"));
  EXPECT_TRUE(Logged("CPCIBaseDevice::OnInterruptHandle( KeInsertQueueDpc( 1797.5864.5864 \xA1\xD1 status = "
                     "0x00000040 ) ) WRONG!! (255)"));
  EXPECT_TRUE(Logged("CPCIBaseDevice::OnInterruptHandle( KeInsertQueueDpc( 1797.5864.5864 \xA1\xD1 status = "
                     "0x00000040 ) ) FAIL!!"));
  // Dequeued so the flush in TearDown runs none of them.
  for (KDPC& dpc : device_->m_Dpc) KeRemoveQueueDpc(&dpc);
}

// A stream in the slot table with one queued buffer entry.
struct FakeStream {
  KSPIN pin{};
  KSPIN_LOCK lock = 0;
  LIST_ENTRY pending{};
  LIST_ENTRY completed{};
  KSEMAPHORE semaphore{};
  PendingBufferEntry entry{};
  UCHAR data[16]{};

  FakeStream() {
    KeInitializeSpinLock(&lock);
    InitializeListHead(&pending);
    InitializeListHead(&completed);
    // The count starts at 0, so a wait on it returns only once something releases it.
    KeInitializeSemaphore(&semaphore, 0, 0x7FFFFFFF);
    entry.Destination = data;
    entry.Discontinuity = 0;
    InsertTailList(&pending, &entry.Links);
  }
};

TEST_F(InterruptWorkTest, DeferredCallServesPausedAndRunningSlotsOnly) {
  Connect();
  FakeStream running, acquiredOnly;
  auto work = &InterruptWorkTest::RecordWork;
  // Both slots are registered with the same work routine.
  for (auto [slot, stream] : {std::pair{0u, &running}, std::pair{1u, &acquiredOnly}}) {
    CPCIBaseDevice_RegisterStreamSlot(device_, slot, &stream->pin, &stream->lock, &stream->pending,
                                      &stream->completed, &stream->semaphore, work);
  }
  card_->TakeWrites();
  CPCIBaseDevice_AcquireStreamSlot(device_, 0);
  EXPECT_EQ(card_->TakeWrites(), (Writes{{0x18004, 0xFF77}})) << "the first acquired slot enables the sources";
  CPCIBaseDevice_AcquireStreamSlot(device_, 1);
  EXPECT_TRUE(card_->TakeWrites().empty());
  // Only slot 0 is run; slot 1 stays merely acquired.
  CPCIBaseDevice_RunStreamSlot(device_, 0);
  complete_ = 0x3;

  card_->Set(0x18008, 0x3);
  // Status is set after the completion bits it refers to.
  card_->Set(0x18000, 0x10);
  LARGE_INTEGER timeout;
  // Relative timeout of one second in 100 ns units.
  timeout.QuadPart = -10'000'000;
  ASSERT_EQ(KeWaitForSingleObject(&running.semaphore, Executive, KernelMode, FALSE, &timeout), STATUS_SUCCESS);
  // Flushed so the deferred call has fully returned before its record is read.
  KeFlushQueuedDpcs();

  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].status, 0x10u);
  EXPECT_EQ(calls_[0].offered, std::vector<int>{0});
  EXPECT_EQ(calls_[0].withBuffer, std::vector<int>{0});
  // Slot 0's entry took RecordWork's 100 bytes and sequence 7, and it left the pending list.
  EXPECT_EQ(running.entry.Done, 1);
  EXPECT_EQ(running.entry.FilledLength, 100u);
  EXPECT_EQ(ULONGLONG{running.entry.SequenceNumber}, 7u);  // a copy: the field is packed
  EXPECT_TRUE(IsListEmpty(&running.pending));
  EXPECT_EQ(acquiredOnly.entry.Done, 0) << "a slot in state 1 never completes";
  EXPECT_FALSE(IsListEmpty(&acquiredOnly.pending));
  EXPECT_EQ(card_->Get(0x18004), 0xFF77u) << "the deferred call unmasks the tick";

  card_->TakeWrites();
  // Releasing one slot while another is still acquired writes nothing.
  CPCIBaseDevice_ReleaseStreamSlot(device_, 1);
  EXPECT_TRUE(card_->TakeWrites().empty());
  CPCIBaseDevice_ReleaseStreamSlot(device_, 0);
  EXPECT_EQ(card_->TakeWrites(), (Writes{{0x18004, 0}})) << "the last release disables the sources";
  // A second release of slot 0 leaves nActive at 0 rather than going below it.
  CPCIBaseDevice_ReleaseStreamSlot(device_, 0);
  EXPECT_EQ(device_->m_pStreamSlotTable->nActive, 0u);
  // With none active, the next acquire enables the sources again.
  CPCIBaseDevice_AcquireStreamSlot(device_, 0);
  EXPECT_EQ(card_->TakeWrites(), (Writes{{0x18004, 0xFF77}}));
  CPCIBaseDevice_ReleaseStreamSlot(device_, 0);

  // Once both slots are unregistered, the table drops the work routine.
  for (ULONG slot : {0u, 1u}) CPCIBaseDevice_UnregisterStreamSlot(device_, slot);
  EXPECT_EQ(device_->m_pStreamSlotTable->nRegistered, 0u);
  EXPECT_EQ(device_->m_pStreamSlotTable->pfnInterruptWork, nullptr);
}

}  // namespace
