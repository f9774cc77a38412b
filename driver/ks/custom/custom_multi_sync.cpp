// Multi-board synchronisation: plain board words, except that the channel count of group 2 saves
// the configuration and the group 2 position reaches every started board of the group.
#include "driver/core/device_table.h"
#include "driver/core/registry_access.h"
#include "driver/ks/custom/custom_handler_table.h"

namespace {

void SaveConfiguration(CDevice* device) {
  if (device->m_pPhysicalDeviceObject != nullptr) SaveRegistrySettings(device->m_pPhysicalDeviceObject, device);
}

NTSTATUS SetChannels2(const CustomRequest& r) {
  StoreSetting(r.Device->m_nCustomAnalogVideoMultiSyncChannels2, r.Word());
  SaveConfiguration(r.Device);
  return STATUS_SUCCESS;
}

// The group: the boards numbered this board's number + 0 .. n - 1 (n = the group 1 channel
// count) that are started now. This board always takes the value, whatever n says.
template <ULONG RegistrySettings::*Field>
NTSTATUS SetGroupPosition(const CustomRequest& r) {
  CDevice* self = r.Device;
  const ULONG value = r.Word();
  const ULONG count = ReadSetting(self->m_nCustomAnalogVideoMultiSyncChannels1);
  ForEachStartedDevice(self->m_nDeviceNumber, count, [&](CDevice* board) {
    if (board == self) return;
    StoreSetting(board->*Field, value);
    SaveConfiguration(board);
  });
  StoreSetting(self->*Field, value);
  SaveConfiguration(self);
  return STATUS_SUCCESS;
}

constexpr CustomHandlerEntry kEntries[] = {
    CP_SETTING(610, m_nCustomAnalogVideoMultiSyncChannels1, kRuleNone),
    CP_SETTING(611, m_nCustomAnalogVideoMultiSyncPositionX1, kRuleNone),
    CP_SETTING(612, m_nCustomAnalogVideoMultiSyncPositionY1, kRuleNone),
    CP_SETTING(613, m_nCustomAnalogVideoMultiSyncPixelFormat, kRuleNone),
    CP_SETTING(614, m_nCustomAnalogVideoMultiSyncPixelFormatSequence, kRuleNone),
    {620, nullptr, SetChannels2, WordHome::kSettings, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoMultiSyncChannels2)), 1, nullptr, nullptr},
    {621, nullptr, SetGroupPosition<&RegistrySettings::m_nCustomAnalogVideoMultiSyncPositionX2>, WordHome::kSettings,
     WordShape::kDevice, kRuleNone, static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoMultiSyncPositionX2)),
     1, nullptr, nullptr},
    {622, nullptr, SetGroupPosition<&RegistrySettings::m_nCustomAnalogVideoMultiSyncPositionY2>, WordHome::kSettings,
     WordShape::kDevice, kRuleNone, static_cast<ULONG>(offsetof(RegistrySettings, m_nCustomAnalogVideoMultiSyncPositionY2)),
     1, nullptr, nullptr},
};

}  // namespace

const CustomHandlerGroup g_MultiSyncHandlers = GroupOf(kEntries);
