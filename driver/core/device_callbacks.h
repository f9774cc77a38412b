// The class driver's device callbacks: Add and Remove own the CDevice block, Start and Stop
// everything the card needs to run, SetPower the chip across sleep.
#pragma once

#include "driver/core/device.h"
#include "platform/ks/ks.h"

NTSTATUS CDevice_OnAdd(PKSDEVICE Device);
void CDevice_OnRemove(PKSDEVICE Device, PIRP Irp);
NTSTATUS CDevice_OnStart(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST Translated, PCM_RESOURCE_LIST Untranslated);
void CDevice_OnStop(PKSDEVICE Device, PIRP Irp);
void CDevice_OnSetPower(PKSDEVICE Device, PIRP Irp, DEVICE_POWER_STATE To, DEVICE_POWER_STATE From);
NTSTATUS CDevice_OnQueryCapabilities(PKSDEVICE Device, PIRP Irp, PDEVICE_CAPABILITIES Capabilities);

// The CDevice of a class-driver device (null before Add and after Remove).
inline CDevice* DeviceOf(PKSDEVICE Device) { return static_cast<CDevice*>(Device->Context); }
