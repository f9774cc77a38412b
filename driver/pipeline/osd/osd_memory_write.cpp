#include "driver/pipeline/osd/osd_memory_write.h"

#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

namespace {

constexpr ULONG kControl = 0x80000;
constexpr ULONG kDestination = 0x80004;
constexpr ULONG kReserved = 0x80008;
constexpr ULONG kData = 0x84000;
constexpr ULONG kBusy = 0x80000000;
constexpr ULONG kDone = 0x01000000;
constexpr ULONG kStart = 0x30000;  // OR the length in bytes
constexpr ULONG kEngineView = 0x8000;
constexpr ULONG kPollLimit = 1000;

bool WaitWhileBusy(CDevice* Device) {
  for (ULONG poll = 0; poll < kPollLimit; ++poll) {
    if ((TW5864_ReadRegister(Device, kControl) & kBusy) == 0) return true;
  }
  return false;
}

void AcknowledgeCompletion(CDevice* Device) {
  for (ULONG poll = 0; poll < kPollLimit; ++poll) {
    const ULONG status = TW5864_ReadRegister(Device, kControl);
    if ((status & kDone) != 0) {
      TW5864_WriteRegister(Device, kControl, status | kDone);
      return;
    }
  }
}

}  // namespace

void TW5864_SelectMemoryWriteEngine(CDevice* Device) {
  TW5864_WriteRegister(Device, tw5864::kDdrPage, TW5864_ReadRegister(Device, tw5864::kDdrPage) | kEngineView);
}

BOOLEAN TW5864_MemoryWrite(CDevice* Device, ULONG Address, const ULONG* Words, ULONG Count) {
  if (!WaitWhileBusy(Device)) return FALSE;
  TW5864_WriteRegister(Device, tw5864::kDdrPage, (Address >> 19) | kEngineView);
  TW5864_WriteRegister(Device, kReserved, 0);
  for (ULONG w = 0; w < Count; ++w) TW5864_WriteRegister(Device, kData + 4 * w, Words[w]);
  TW5864_WriteRegister(Device, kDestination, Address);
  TW5864_WriteRegister(Device, kControl, TW5864_ReadRegister(Device, kControl) | kStart | (4 * Count));
  AcknowledgeCompletion(Device);
  return TRUE;
}
