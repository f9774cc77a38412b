// The deferred call: gathers the first queued buffer of every paused or running stream, lets the
// interrupt-work routine of the media pipeline fill or mark them, and completes the buffers it
// reports done. Runs at dispatch level under m_DpcLock for its whole run.
#include <cstring>

#include "driver/core/interrupt_service.h"
#include "driver/core/shared_words.h"
#include "driver/core/stream_slot_table.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

using namespace tw5864;

namespace {

struct SlotWork {
  PKSPIN pins[kStreamSlots];
  PKSSTREAM_POINTER streamPointers[kStreamSlots];
  PUCHAR destinations[kStreamSlots];
  ULONG lengths[kStreamSlots];
  ULONGLONG sequences[kStreamSlots];
  UCHAR done[kStreamSlots];
  UCHAR discontinuities[kStreamSlots];
  PendingBufferEntry* entries[kStreamSlots];
};

bool Delivering(const StreamSlotTable* table, int slot) {
  return table->pLock[slot] != nullptr && table->pPin[slot] != nullptr &&
         (table->nState[slot] == kSlotPaused || table->nState[slot] == kSlotRunning);
}

void GatherFirstBuffers(StreamSlotTable* table, SlotWork* work) {
  for (int slot = 0; slot < kStreamSlots; ++slot) {
    if (!Delivering(table, slot)) continue;
    KeAcquireSpinLockAtDpcLevel(table->pLock[slot]);
    PLIST_ENTRY pending = table->pPendingList[slot];
    PendingBufferEntry* entry = nullptr;
    if (pending != nullptr && !IsListEmpty(pending)) {
      entry = CONTAINING_RECORD(pending->Flink, PendingBufferEntry, Links);
    }
    KeReleaseSpinLockFromDpcLevel(table->pLock[slot]);
    work->pins[slot] = table->pPin[slot];
    if (entry == nullptr) continue;
    work->entries[slot] = entry;
    work->streamPointers[slot] = entry->StreamPointer;
    work->destinations[slot] = entry->Destination;
  }
}

void CompleteDoneBuffers(StreamSlotTable* table, const SlotWork& work) {
  for (int slot = 0; slot < kStreamSlots; ++slot) {
    PendingBufferEntry* entry = work.entries[slot];
    if (entry == nullptr) continue;
    entry->FilledLength = work.lengths[slot];
    entry->SequenceNumber = work.sequences[slot];
    entry->Discontinuity |= work.discontinuities[slot];
    if (work.done[slot] != 1) continue;
    entry->Done = 1;
    KeAcquireSpinLockAtDpcLevel(table->pLock[slot]);
    RemoveEntryList(&entry->Links);
    InitializeListHead(&entry->Links);
    KeReleaseSpinLockFromDpcLevel(table->pLock[slot]);
    KeReleaseSemaphore(table->pSemaphore[slot], 0, 1, FALSE);
  }
}

bool ChipAwake(const CDevice* device) {
  const DEVICE_POWER_STATE state = LoadShared(device->m_nPowerState);
  return state == PowerDeviceD0 || state == PowerDeviceD1;
}

}  // namespace

void CPCIBaseDevice_OnDpcHandle(PKDPC, PVOID Context, PVOID Argument1, PVOID Argument2) {
  auto* device = static_cast<CDevice*>(Context);
  auto event = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(Argument1));
  auto value = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(Argument2));
  StreamSlotTable* table = device->m_pStreamSlotTable;

  KeAcquireSpinLockAtDpcLevel(&device->m_DpcLock);
  // An event queued before the chip went to sleep is dropped: its work schedules the engines and
  // draws the display through the chip's registers. Its pictures were never handed to a stream,
  // so no picture number is spent on them.
  const bool awake = ChipAwake(device);
  if ((event & kDeferredEvents) != 0 && awake) {
    SlotWork work;
    std::memset(&work, 0, sizeof work);
    GatherFirstBuffers(table, &work);
    if (table->pfnInterruptWork != nullptr) {
      table->pfnInterruptWork(work.pins, work.streamPointers, nullptr, nullptr, work.destinations, work.lengths,
                              work.sequences, work.done, work.discontinuities, device, event, value);
    }
    CompleteDoneBuffers(table, work);
  }
  // Uninitialisation masked a sleeping chip; it is unmasked again on its return to D0.
  if (table->nActive != 0 && awake) TW5864_WriteRegister(device, kInterruptEnable, kAllInterruptSources);
  KeReleaseSpinLockFromDpcLevel(&device->m_DpcLock);
}
