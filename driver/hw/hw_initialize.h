// Bringing the TW5864 up and down, and the service thread that watches signal, motion and the
// board's watchdog.
#pragma once

#include "driver/core/device.h"

// 0 on success; STATUS_UNSUCCESSFUL when the card is not a TW5864 (the service thread starts anyway).
NTSTATUS TW5864_HwInitialize(CDevice* Device);
NTSTATUS TW5864_HwUninitialize(CDevice* Device);

NTSTATUS CDevice_StartServiceThread(CDevice* Device);
void CDevice_StopServiceThread(CDevice* Device);
void TW5864_ServiceThread(PVOID Context);

// Applies one input's motion settings to the chip (step of initialisation and of the service
// thread), clearing their pending marks.
void TW5864_ApplyMotionSettings(CDevice* Device, ULONG Input, bool OnlyPending);
