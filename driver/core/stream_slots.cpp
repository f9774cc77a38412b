// The stream-slot table's operations. Every change happens under m_DpcLock, so a slot never
// changes while a deferred call walks the table; interrupt sources follow the number of acquired
// slots, switched in step with the service routine.
#include "driver/core/stream_slots.h"

#include "driver/core/lock_guards.h"

namespace {

// Runs through KeSynchronizeExecution, so the chip's sources are switched while the interrupt's
// spin lock is held and the service routine cannot run in between; every caller here ignores the
// TRUE result.
BOOLEAN EnableInterrupts(PVOID context) {
  CPCIBaseDevice_OnEnableInterrupts(static_cast<CDevice*>(context));
  return TRUE;
}

BOOLEAN DisableInterrupts(PVOID context) {
  CPCIBaseDevice_OnDisableInterrupts(static_cast<CDevice*>(context));
  return TRUE;
}

// False before the table is allocated, or for a slot of 32 or above, such as kVirtualAudioStream;
// every operation then returns success without touching the table, so virtual pins make the same
// calls as hardware pins.
bool ValidSlot(CDevice* device, ULONG slot) {
  return device->m_pStreamSlotTable != nullptr && slot < static_cast<ULONG>(kStreamSlots);
}

// Changes only the state and leaves nActive alone, so pausing or running never switches
// interrupts.
NTSTATUS SetState(CDevice* device, ULONG slot, ULONG state) {
  if (!ValidSlot(device, slot)) return STATUS_SUCCESS;
  SpinLockGuard guard(&device->m_DpcLock);
  device->m_pStreamSlotTable->nState[slot] = state;
  return STATUS_SUCCESS;
}

}  // namespace

// Each registration replaces pfnInterruptWork, so the table keeps one routine for all slots: the
// one registered last.
NTSTATUS CPCIBaseDevice_RegisterStreamSlot(CDevice* Device, ULONG Slot, PKSPIN Pin, PKSPIN_LOCK Lock,
                                           PLIST_ENTRY PendingList, PLIST_ENTRY CompletedList, PKSEMAPHORE Semaphore,
                                           InterruptWorkRoutine Routine) {
  if (!ValidSlot(Device, Slot)) return STATUS_SUCCESS;
  SpinLockGuard guard(&Device->m_DpcLock);
  StreamSlotTable* table = Device->m_pStreamSlotTable;
  table->pPin[Slot] = Pin;
  table->pLock[Slot] = Lock;
  table->pPendingList[Slot] = PendingList;
  table->pCompletedList[Slot] = CompletedList;
  table->pSemaphore[Slot] = Semaphore;
  table->nState[Slot] = kSlotFree;
  table->nRegistered += 1;
  table->pfnInterruptWork = Routine;
  return STATUS_SUCCESS;
}

NTSTATUS CPCIBaseDevice_UnregisterStreamSlot(CDevice* Device, ULONG Slot) {
  if (!ValidSlot(Device, Slot)) return STATUS_SUCCESS;
  SpinLockGuard guard(&Device->m_DpcLock);
  StreamSlotTable* table = Device->m_pStreamSlotTable;
  table->pPin[Slot] = nullptr;
  table->pLock[Slot] = nullptr;
  table->pPendingList[Slot] = nullptr;
  table->pCompletedList[Slot] = nullptr;
  table->pSemaphore[Slot] = nullptr;
  table->nState[Slot] = kSlotFree;
  // Clamps at zero, and the routine is cleared only when the last registration goes; with three
  // registered, the third unregister clears it.
  if (table->nRegistered <= 1) {
    table->nRegistered = 0;
    table->pfnInterruptWork = nullptr;
  } else {
    table->nRegistered -= 1;
  }
  return STATUS_SUCCESS;
}

NTSTATUS CPCIBaseDevice_AcquireStreamSlot(CDevice* Device, ULONG Slot) {
  if (!ValidSlot(Device, Slot)) return STATUS_SUCCESS;
  SpinLockGuard guard(&Device->m_DpcLock);
  StreamSlotTable* table = Device->m_pStreamSlotTable;
  table->nState[Slot] = kSlotAcquired;
  table->nActive += 1;
  // Only the step from 0 to 1 enables the sources; without an interrupt object, the count is the
  // only record of the acquire.
  if (table->nActive == 1 && Device->m_pInterruptObject != nullptr) {
    KeSynchronizeExecution(Device->m_pInterruptObject, EnableInterrupts, Device);
  }
  return STATUS_SUCCESS;
}

NTSTATUS CPCIBaseDevice_ReleaseStreamSlot(CDevice* Device, ULONG Slot) {
  if (!ValidSlot(Device, Slot)) return STATUS_SUCCESS;
  SpinLockGuard guard(&Device->m_DpcLock);
  StreamSlotTable* table = Device->m_pStreamSlotTable;
  table->nState[Slot] = kSlotAcquired;
  // Disables while nActive is still 1, before the decrement, so the test catches the last acquired
  // slot; the guard below keeps a release without an acquire from wrapping the count.
  if (table->nActive == 1 && Device->m_pInterruptObject != nullptr) {
    KeSynchronizeExecution(Device->m_pInterruptObject, DisableInterrupts, Device);
  }
  if (table->nActive > 0) table->nActive -= 1;
  return STATUS_SUCCESS;
}

NTSTATUS CPCIBaseDevice_PauseStreamSlot(CDevice* Device, ULONG Slot) { return SetState(Device, Slot, kSlotPaused); }
NTSTATUS CPCIBaseDevice_RunStreamSlot(CDevice* Device, ULONG Slot) { return SetState(Device, Slot, kSlotRunning); }

void CPCIBaseDevice_RestoreInterrupts(CDevice* Device) {
  if (Device->m_pStreamSlotTable == nullptr || Device->m_pInterruptObject == nullptr) return;
  SpinLockGuard guard(&Device->m_DpcLock);
  // nActive is read under m_DpcLock, so no acquire or release can change it between the test and
  // the enable.
  if (Device->m_pStreamSlotTable->nActive != 0) {
    KeSynchronizeExecution(Device->m_pInterruptObject, EnableInterrupts, Device);
  }
}
