// The board watchdog (handed to the service thread through bit 31) and the four user GPIO pins
// of the chip's GPIO register: bits 12-15 direction, 8-11 always 1, 4-7 data. Pin accesses stop
// the service thread; stopped or asleep, the value is kept for the next initialisation.
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/ks/custom/custom_chip_wait.h"
#include "driver/ks/custom/custom_handler_table.h"

namespace {

// Added to every nonzero enable value and to every duration value. For example, enable 5 is stored
// as 0x80000005.
constexpr ULONG kWatchdogPending = 0x80000000;
constexpr ULONG kDirectionAlwaysOut = 0x0F00;

NTSTATUS SetWatchdogEnable(const CustomRequest& r) {
  const ULONG value = r.Word();
  // An enable of 0 is stored as plain 0, without the pending bit.
  StoreSetting(r.Device->m_nWatchdogControl, value == 0 ? 0 : value | kWatchdogPending);
  return STATUS_SUCCESS;
}

NTSTATUS SetWatchdogDuration(const CustomRequest& r) {
  // The duration gets the bit even when it is 0.
  StoreSetting(r.Device->m_nCustomSoftwareWatchdogDurationProperty, r.Word() | kWatchdogPending);
  return STATUS_SUCCESS;
}

NTSTATUS GetGpioDirection(const CustomRequest& r) {
  CDevice* d = r.Device;
  if (d->m_pChipWorkArea != nullptr) {
    // With a work area present, the stored direction is refreshed from shadow bits 12-15.
    // Otherwise the last stored value is returned.
    StoreSetting(d->m_nCustomGpioDirectionProperty, (d->m_pChipWorkArea->GpioShadow >> 12) & 0xF);
  }
  r.PutWord(ReadSetting(d->m_nCustomGpioDirectionProperty));
  return STATUS_SUCCESS;
}

NTSTATUS SetGpioDirection(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG value = r.Word();
  // Stored first, so the value survives when the chip is not accessible.
  StoreSetting(d->m_nCustomGpioDirectionProperty, value);
  if (!ChipAccessible(d)) return STATUS_SUCCESS;
  CDevice_StopServiceThread(d);
  ULONG& shadow = d->m_pChipWorkArea->GpioShadow;
  // Direction bits 12-15 are set, bits 8-11 forced to 1, and every other shadow bit cleared. A
  // value of 0x3 gives 0x3F00.
  shadow = ((value & 0xF) << 12) | (shadow & kDirectionAlwaysOut) | kDirectionAlwaysOut;
  WaitTenMilliseconds();
  const ULONG current = TW5864_ReadRegister(d, tw5864::kGpio);
  // The register's low byte is kept, so data and bits 0-3 are untouched.
  TW5864_WriteRegister(d, tw5864::kGpio, shadow | (current & 0xFF));
  WaitTenMilliseconds();
  CDevice_StartServiceThread(d);
  return STATUS_SUCCESS;
}

// Input pins (direction bit 0) read inverted.
NTSTATUS GetGpioData(const CustomRequest& r) {
  CDevice* d = r.Device;
  if (ChipAccessible(d)) {
    CDevice_StopServiceThread(d);
    const ULONG current = TW5864_ReadRegister(d, tw5864::kGpio);
    CDevice_StartServiceThread(d);
    const ULONG direction = (d->m_pChipWorkArea->GpioShadow >> 12) & 0xF;
    const ULONG data = (current >> 4) & 0xF;
    // For example, direction 0b0011 and pins 0b1010 give 0b1010 ^ 0b1100 = 0b0110.
    StoreSetting(d->m_nCustomGpioDataProperty, data ^ (~direction & 0xF));
  }
  r.PutWord(ReadSetting(d->m_nCustomGpioDataProperty));
  return STATUS_SUCCESS;
}

NTSTATUS SetGpioData(const CustomRequest& r) {
  CDevice* d = r.Device;
  const ULONG value = r.Word();
  StoreSetting(d->m_nCustomGpioDataProperty, value);
  if (!ChipAccessible(d)) return STATUS_SUCCESS;
  CDevice_StopServiceThread(d);
  const ULONG current = TW5864_ReadRegister(d, tw5864::kGpio);
  // Data goes to bits 4-7 over the shadow's high bits. The register's bits 0-3 are kept.
  TW5864_WriteRegister(d, tw5864::kGpio, ((value & 0xF) << 4) | d->m_pChipWorkArea->GpioShadow | (current & 0xF));
  CDevice_StartServiceThread(d);
  return STATUS_SUCCESS;
}

NTSTATUS GetGpioSupport(const CustomRequest& r) {
  // Only settings index 0 reports support. Every other stream reads 0.
  r.PutWord(r.SettingsIndex == 0 ? ReadSetting(r.Device->m_nCustomGpioSupportProperty) : 0);
  return STATUS_SUCCESS;
}

constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(930, nullptr, SetWatchdogEnable),
    CP_HANDLERS(931, nullptr, SetWatchdogDuration),
    CP_HANDLERS(940, GetGpioDirection, SetGpioDirection),
    CP_HANDLERS(941, GetGpioData, SetGpioData),
    CP_HANDLERS(942, GetGpioSupport, nullptr),
};

}  // namespace

const CustomHandlerGroup g_WatchdogGpioHandlers = GroupOf(kEntries);
