// Reaching the TW5864: direct registers, the indirect port and the serial controller.
#pragma once

#include "driver/core/device.h"

ULONG TW5864_ReadRegister(CDevice* Device, ULONG Offset);
void TW5864_WriteRegister(CDevice* Device, ULONG Offset, ULONG Value);
// Width 4 or 1; any other width, or an offset outside the mapped window, does nothing and reads
// as 0.
ULONG TW5864_ReadRegisterWidth(CDevice* Device, ULONG Offset, ULONG Width);
void TW5864_WriteRegisterWidth(CDevice* Device, ULONG Offset, ULONG Value, ULONG Width);

// 8-bit indirect registers; a busy port that never frees reads 0 and skips writes, silently.
UCHAR TW5864_ReadIndirect(CDevice* Device, ULONG Address);
void TW5864_WriteIndirect(CDevice* Device, ULONG Address, UCHAR Value);

// Byte transfers on the chip's serial controller; the register number advances per byte.
void TW5864_SerialWrite(CDevice* Device, UCHAR Address, UCHAR Register, const UCHAR* Bytes, ULONG Count);
void TW5864_SerialRead(CDevice* Device, UCHAR Address, UCHAR Register, UCHAR* Buffer, ULONG Count);

// A byte of the DDR memory behind the paged window.
void TW5864_WriteDdr(CDevice* Device, ULONG Address, ULONG Value);
ULONG TW5864_ReadDdr(CDevice* Device, ULONG Address);
