// The board EEPROM on the chip's serial controller: the identity bytes at offset 0 (start-up
// reads them to choose the board profile) and 16 bytes of board memory at 128. Writing either
// needs the board's write code first: id 959 arms a one-shot unlock of this board only. Reads
// start from a zeroed buffer, so a bus time-out never hands back stale bytes.
#include <cstring>

#include "driver/core/shared_words.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/ks/custom/custom_chip_wait.h"
#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr UCHAR kIdentityOffset = 0;
constexpr ULONG kIdentityBytes = 4;
constexpr UCHAR kBoardMemoryOffset = 128;
constexpr ULONG kBoardMemoryBytes = 16;

bool TakeUnlock(CDevice* device) { return ExchangeShared<ULONG>(device->m_Custom.BoardMemoryUnlocked, 0) != 0; }

void ReadEeprom(CDevice* device, UCHAR offset, PUCHAR bytes, ULONG count) {
  std::memset(bytes, 0, count);
  if (!ChipAccessible(device)) return;
  CDevice_StopServiceThread(device);
  TW5864_SerialRead(device, tw5864::kEepromRead, offset, bytes, count);
  WaitTenMilliseconds();
  CDevice_StartServiceThread(device);
}

// One byte at a time, each followed by the EEPROM's write time.
void WriteEeprom(CDevice* device, UCHAR offset, const UCHAR* bytes, ULONG count) {
  CDevice_StopServiceThread(device);
  for (ULONG i = 0; i < count; ++i) {
    TW5864_SerialWrite(device, tw5864::kEepromWrite, static_cast<UCHAR>(offset + i), &bytes[i], 1);
    WaitTenMilliseconds();
  }
  CDevice_StartServiceThread(device);
}

NTSTATUS GetEeprom(const CustomRequest& r) {
  ReadEeprom(r.Device, kIdentityOffset, r.Value, kIdentityBytes);
  DbgPrint("CDevice::OnGetCustomDebugEepromProperty( %08X )\n", r.Word());
  return STATUS_SUCCESS;
}

NTSTATUS SetEeprom(const CustomRequest& r) {
  DbgPrint("CDevice::OnSetCustomDebugEepromProperty( %d, %08X )\n", r.Device->m_nDeviceNumber, r.Word());
  if (!ChipAccessible(r.Device) || !TakeUnlock(r.Device)) return STATUS_SUCCESS;
  WriteEeprom(r.Device, kIdentityOffset, r.Value, kIdentityBytes);
  return STATUS_SUCCESS;
}

NTSTATUS GetBoardMemory(const CustomRequest& r) {
  ReadEeprom(r.Device, kBoardMemoryOffset, r.Value, kBoardMemoryBytes);
  return STATUS_SUCCESS;
}

NTSTATUS SetBoardMemory(const CustomRequest& r) {
  if (!ChipAccessible(r.Device) || !TakeUnlock(r.Device)) {
    DbgPrint("CDevice::OnSetCustomDebugBoardMemroyProperty()\n");
    return STATUS_SUCCESS;
  }
  WriteEeprom(r.Device, kBoardMemoryOffset, r.Value, kBoardMemoryBytes);
  WaitTenMilliseconds();
  return STATUS_SUCCESS;
}

// Any other word withdraws an unlock not yet used. The code itself is never printed.
NTSTATUS SetWriteCode(const CustomRequest& r) {
  const bool match = r.Word() == r.Device->m_Custom.BoardMemoryWriteCode;
  StoreShared<ULONG>(r.Device->m_Custom.BoardMemoryUnlocked, match ? 1 : 0);
  return STATUS_SUCCESS;
}

template <int N>
NTSTATUS GetBoardMemoryN(const CustomRequest&) {
  DbgPrint("CDevice::OnGetCustomDebugBoardMemroyProperty( %d )\n", N);
  return STATUS_SUCCESS;
}

NTSTATUS SetBoardMemoryN(const CustomRequest&) {
  DbgPrint("CDevice::OnSetCustomDebugBoardMemroyProperty()\n");
  return STATUS_SUCCESS;
}

constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(957, GetEeprom, SetEeprom),
    CP_HANDLERS(958, GetBoardMemory, SetBoardMemory),
    CP_HANDLERS(959, nullptr, SetWriteCode),
    CP_HANDLERS(960, GetBoardMemoryN<1>, SetBoardMemoryN),
    CP_HANDLERS(961, GetBoardMemoryN<2>, SetBoardMemoryN),
    CP_HANDLERS(962, GetBoardMemoryN<3>, SetBoardMemoryN),
    CP_HANDLERS(963, GetBoardMemoryN<4>, SetBoardMemoryN),
};

}  // namespace

const CustomHandlerGroup g_BoardMemoryHandlers = GroupOf(kEntries);
