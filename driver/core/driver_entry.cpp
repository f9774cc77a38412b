/*
 * Resets the driver-wide counters and tables on each load, then hands the device dispatch table to
 * the kernel streaming class driver, which calls Add, Start, Stop, Remove, capability queries and
 * power changes through it.
 */
#include "driver/core/driver_entry.h"

#include "driver/core/device_callbacks.h"
#include "driver/core/device_table.h"
#include "driver/core/filter_factories.h"
#include "driver/primitives/memory_hooks.h"
#include "driver/primitives/processor_tier.h"
#include "platform/kernel/wdm.h"

ULONG g_nBoardCount = 0;
ULONG g_nVideoFilterCount = 0;
ULONG g_nAudioFilterCount = 0;

// Slots left null get the class driver's default handling; the order is Add, Start, PostStart,
// QueryStop, CancelStop, Stop, QueryRemove, CancelRemove, Remove, QueryCapabilities,
// SurpriseRemoval, QueryPower, SetPower, QueryInterface.
const KSDEVICE_DISPATCH g_DeviceDispatch = {CDevice_OnAdd,
                                            CDevice_OnStart,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            CDevice_OnStop,
                                            nullptr,
                                            nullptr,
                                            CDevice_OnRemove,
                                            CDevice_OnQueryCapabilities,
                                            nullptr,
                                            nullptr,
                                            CDevice_OnSetPower,
                                            nullptr};

// No filter descriptors are given at load; each card's filters are created when it starts.
const KSDEVICE_DESCRIPTOR g_DeviceDescriptor = {&g_DeviceDispatch, 0, nullptr, 0, 0};

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
  DbgPrint("ZELMORA - DriverEntry() 1.1.0.186.0 (2019.07.23) (X64)\n");
  // Each load numbers boards and filters from zero, as a freshly loaded image would.
  g_nBoardCount = 0;
  g_nVideoFilterCount = 0;
  g_nAudioFilterCount = 0;
  // Everything the device callbacks use is set up before KsInitializeDriver makes them reachable.
  InitializeDeviceTable();
  ForgetFilterSlots();
  SelectProcessorTier();
  InstallMemoryHooks(&g_PoolMemoryHooks);
  return KsInitializeDriver(DriverObject, RegistryPath, &g_DeviceDescriptor);
}
