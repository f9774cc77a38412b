/*
 * Drives one DDR write through the register window. It waits for the engine to go idle and points
 * the page register at the target. It then loads the data words, gives the destination, starts the
 * write with the byte count, and writes back the done bit it reads. Both waits are bounded polls
 * of the control register.
 */
#include "driver/pipeline/osd/osd_memory_write.h"

#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

namespace {

using namespace tw5864;

constexpr ULONG kPollLimit = 1000;

bool WaitWhileBusy(CDevice* Device) {
  for (ULONG poll = 0; poll < kPollLimit; ++poll) {
    if ((TW5864_ReadRegister(Device, kMemoryWriteControl) & kMemoryWriteBusy) == 0) return true;
  }
  return false;
}

void AcknowledgeCompletion(CDevice* Device) {
  for (ULONG poll = 0; poll < kPollLimit; ++poll) {
    const ULONG status = TW5864_ReadRegister(Device, kMemoryWriteControl);
    if ((status & kMemoryWriteDone) != 0) {
      TW5864_WriteRegister(Device, kMemoryWriteControl, status | kMemoryWriteDone);
      return;
    }
  }
}

}  // namespace

void TW5864_SelectMemoryWriteEngine(CDevice* Device) {
  TW5864_WriteRegister(Device, kDdrPage, TW5864_ReadRegister(Device, kDdrPage) | kDdrPageMemoryWriteView);
}

BOOLEAN TW5864_MemoryWrite(CDevice* Device, ULONG Address, const ULONG* Words, ULONG Count) {
  if (!WaitWhileBusy(Device)) return FALSE;
  // Replaces the whole page register with the target's page (address bits 19 up) and the view bit.
  TW5864_WriteRegister(Device, kDdrPage, (Address >> 19) | kDdrPageMemoryWriteView);
  TW5864_WriteRegister(Device, kMemoryWriteReserved, 0);
  for (ULONG w = 0; w < Count; ++w) TW5864_WriteRegister(Device, kMemoryWriteData + 4 * w, Words[w]);
  TW5864_WriteRegister(Device, kMemoryWriteDestination, Address);
  // 4 × Count is the length in bytes.
  TW5864_WriteRegister(Device, kMemoryWriteControl, TW5864_ReadRegister(Device, kMemoryWriteControl) | kMemoryWriteStart | (4 * Count));
  AcknowledgeCompletion(Device);
  return TRUE;
}
