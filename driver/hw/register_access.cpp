/*
 * Builds every chip access on 32-bit reads and writes into the first mapped window, each write
 * followed by a memory barrier. The Width variants add a bounds and alignment check for offsets
 * that come from outside callers. The indirect port, the serial controller and the paged DDR
 * window each work by writing a control or page register and then reading or writing a data
 * register.
 */
#include "driver/hw/register_access.h"

#include "driver/hw/tw5864_registers.h"

namespace {

// The offset is added as given; only InsideWindow, used by the Width variants, compares it with
// the window.
volatile ULONG* RegisterAddress(CDevice* device, ULONG offset) {
  return reinterpret_cast<volatile ULONG*>(static_cast<PUCHAR>(device->m_Windows[0].VirtualAddress) + offset);
}

// Polls until the busy bit clears; false after the poll limit.
bool WaitIndirectIdle(CDevice* device) {
  // Spins with no delay, so the limit counts register reads rather than time.
  for (ULONG i = 0; i < tw5864::kPollLimit; ++i) {
    if ((TW5864_ReadRegister(device, tw5864::kIndirectControl) & tw5864::kIndirectBusy) == 0) return true;
  }
  return false;
}

void EnableSerialController(CDevice* device) {
  TW5864_WriteRegister(device, tw5864::kSerialEnableA, TW5864_ReadRegister(device, tw5864::kSerialEnableA) | 1);
  TW5864_WriteRegister(device, tw5864::kSerialEnableB, TW5864_ReadRegister(device, tw5864::kSerialEnableB) | 1);
}

// One byte on the serial controller; the done bit is awaited but a time-out is not reported.
ULONG SerialTransfer(CDevice* device, UCHAR address, UCHAR reg, UCHAR data) {
  TW5864_WriteRegister(device, tw5864::kSerialController,
                       tw5864::kSerialStart | (static_cast<ULONG>(address) << 16) | (static_cast<ULONG>(reg) << 8) |
                           data);
  ULONG value = 0;
  for (ULONG i = 0; i < tw5864::kPollLimit; ++i) {
    value = TW5864_ReadRegister(device, tw5864::kSerialController);
    if (value & tw5864::kSerialDone) break;
  }
  return value;
}

// Offsets come from callers outside the driver here: only those inside the mapped window reach
// the card; others read as 0 and write nothing.
bool InsideWindow(const CDevice* device, ULONG offset, ULONG width) {
  const ULONG length = device->m_Windows[0].Length;
  // width <= length is tested before length - width so the subtraction cannot wrap. With length
  // 0x1000 and width 4, offset 0xFFC passes, 0xFFD fails alignment and 0x1000 fails the range.
  return device->m_Windows[0].VirtualAddress != nullptr && width <= length && offset <= length - width &&
         offset % width == 0;
}

}  // namespace

ULONG TW5864_ReadRegister(CDevice* Device, ULONG Offset) {
  return READ_REGISTER_ULONG(const_cast<ULONG*>(RegisterAddress(Device, Offset)));
}

void TW5864_WriteRegister(CDevice* Device, ULONG Offset, ULONG Value) {
  WRITE_REGISTER_ULONG(const_cast<ULONG*>(RegisterAddress(Device, Offset)), Value);
  // The barrier keeps this write ordered before the next access, such as the indirect port's
  // control write after its data write.
  KeMemoryBarrier();
}

ULONG TW5864_ReadRegisterWidth(CDevice* Device, ULONG Offset, ULONG Width) {
  if ((Width == 4 || Width == 1) && !InsideWindow(Device, Offset, Width)) return 0;
  if (Width == 4) return TW5864_ReadRegister(Device, Offset);
  if (Width == 1) {
    return READ_REGISTER_UCHAR(static_cast<PUCHAR>(Device->m_Windows[0].VirtualAddress) + Offset);
  }
  return 0;
}

void TW5864_WriteRegisterWidth(CDevice* Device, ULONG Offset, ULONG Value, ULONG Width) {
  if ((Width == 4 || Width == 1) && !InsideWindow(Device, Offset, Width)) return;
  if (Width == 4) {
    TW5864_WriteRegister(Device, Offset, Value);
  } else if (Width == 1) {
    WRITE_REGISTER_UCHAR(static_cast<PUCHAR>(Device->m_Windows[0].VirtualAddress) + Offset, static_cast<UCHAR>(Value));
    KeMemoryBarrier();
  }
}

UCHAR TW5864_ReadIndirect(CDevice* Device, ULONG Address) {
  if (!WaitIndirectIdle(Device)) return 0;
  // A read takes two waits: one for the port to be free, and one for the requested byte to land in
  // kIndirectData.
  TW5864_WriteRegister(Device, tw5864::kIndirectControl, tw5864::kIndirectRead | Address);
  if (!WaitIndirectIdle(Device)) return 0;
  return static_cast<UCHAR>(TW5864_ReadRegister(Device, tw5864::kIndirectData));
}

void TW5864_WriteIndirect(CDevice* Device, ULONG Address, UCHAR Value) {
  if (!WaitIndirectIdle(Device)) return;
  // The data goes in first; the control word carrying the write flag and address comes last.
  TW5864_WriteRegister(Device, tw5864::kIndirectData, Value);
  TW5864_WriteRegister(Device, tw5864::kIndirectControl, tw5864::kIndirectWrite | Address);
}

void TW5864_SerialWrite(CDevice* Device, UCHAR Address, UCHAR Register, const UCHAR* Bytes, ULONG Count) {
  EnableSerialController(Device);
  // The register number is cast to UCHAR, so 16 bytes starting at 0xF8 wrap to 0x00 after 0xFF.
  for (ULONG i = 0; i < Count; ++i) SerialTransfer(Device, Address, static_cast<UCHAR>(Register + i), Bytes[i]);
}

void TW5864_SerialRead(CDevice* Device, UCHAR Address, UCHAR Register, UCHAR* Buffer, ULONG Count) {
  EnableSerialController(Device);
  for (ULONG i = 0; i < Count; ++i) {
    // The byte stored is the low eight bits of the last controller value polled.
    Buffer[i] = static_cast<UCHAR>(SerialTransfer(Device, Address, static_cast<UCHAR>(Register + i), 0));
  }
}

void TW5864_WriteDdr(CDevice* Device, ULONG Address, ULONG Value) {
  // Each page covers 512 KB (Address >> 19): DDR address 0x47F000 selects page 8.
  TW5864_WriteRegister(Device, tw5864::kDdrPage, Address >> 19);
  TW5864_WriteRegister(Device, tw5864::kDdrWindow + (Address & tw5864::kDdrWindowMask), Value);
}

ULONG TW5864_ReadDdr(CDevice* Device, ULONG Address) {
  TW5864_WriteRegister(Device, tw5864::kDdrPage, Address >> 19);
  return TW5864_ReadRegister(Device, tw5864::kDdrWindow + (Address & tw5864::kDdrWindowMask));
}
