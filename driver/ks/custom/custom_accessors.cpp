// The accessor rules shared by most ids, the handler lookup across the concern tables, and the
// state of the chip that hardware handlers check first.
#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

// FindCustomHandler searches the groups in this order and returns the first match, so an id
// present in two groups resolves to the earlier group.
const CustomHandlerGroup* const kGroups[] = {
    &g_DeviceInfoHandlers, &g_VideoInputHandlers, &g_SizeHandlers,         &g_AudioHandlers, &g_EncoderHandlers,
    &g_MultiSyncHandlers,  &g_OsdHandlers,        &g_MotionHandlers,       &g_WatchdogGpioHandlers,
    &g_BoardMemoryHandlers, &g_DebugHandlers,     &g_TimingTableHandlers, &g_Kt771Handlers,
};

// A table entry's Offset is taken relative to this base. kSettings uses the device's
// RegistrySettings part, kCustomState uses m_Custom, and kNone yields nullptr, so the generic
// accessors leave the buffer untouched.
PUCHAR HomeBase(const CustomHandlerEntry& entry, CDevice* device) {
  switch (entry.Home) {
    case WordHome::kSettings:
      return reinterpret_cast<PUCHAR>(static_cast<RegistrySettings*>(device));
    case WordHome::kCustomState:
      return reinterpret_cast<PUCHAR>(&device->m_Custom);
    case WordHome::kNone:
      break;
  }
  return nullptr;
}

// kLogIndexValue prints the settings index and the value, and kLogValue prints the value only.
// Otherwise the format is printed as plain text through "%s", so its percent signs are not taken
// as conversions.
void Log(const CustomHandlerEntry& entry, const char* format, const CustomRequest& request, ULONG value) {
  if (format == nullptr) return;
  if (entry.Rules & kLogIndexValue) {
    DbgPrint(format, request.SettingsIndex, value);
  } else if (entry.Rules & kLogValue) {
    DbgPrint(format, value);
  } else {
    DbgPrint("%s", format);
  }
}

}  // namespace

// The chip counts as reachable only with the first register window mapped, the chip work area
// present, and the device in neither D2 nor D3.
bool ChipAccessible(const CDevice* Device) {
  if (Device->m_Windows[0].VirtualAddress == nullptr || Device->m_pChipWorkArea == nullptr) return false;
  return Device->m_nPowerState != PowerDeviceD2 && Device->m_nPowerState != PowerDeviceD3;
}

// A linear scan over every group. It returns nullptr when no entry carries the id.
const CustomHandlerEntry* FindCustomHandler(ULONG Id) {
  for (const CustomHandlerGroup* group : kGroups) {
    for (std::size_t i = 0; i < group->Count; ++i) {
      if (group->Entries[i].Id == Id) return &group->Entries[i];
    }
  }
  return nullptr;
}

// Device-shaped entries always use element 0. Stream shapes index by SettingsIndex and channel
// shapes by Channel. Example: with Elements 32, a SettingsIndex of 32 gives nullptr, and the
// request succeeds with its buffer as sent.
ULONG* CustomAccessorWord(const CustomHandlerEntry& Entry, const CustomRequest& Request) {
  PUCHAR base = HomeBase(Entry, Request.Device);
  if (base == nullptr) return nullptr;
  ULONG index = 0;
  if (Entry.Shape == WordShape::kStream) index = Request.SettingsIndex;
  if (Entry.Shape == WordShape::kChannel) index = Request.Channel;
  if (index >= Entry.Elements) return nullptr;
  return reinterpret_cast<ULONG*>(base + Entry.Offset) + index;
}

// The read is cleaned in a fixed order (read mask, then the changed flag) before it is logged and
// put, so the log shows exactly the value returned.
NTSTATUS CustomAccessorGet(const CustomHandlerEntry& Entry, const CustomRequest& Request) {
  ULONG* word = CustomAccessorWord(Entry, Request);
  if (word == nullptr) return STATUS_SUCCESS;  // nothing stored here: the buffer as sent
  ULONG value = ReadSetting(*word);
  if (Entry.Rules & kMaskOnGet) value &= kReadMask;
  if (Entry.Rules & kClear27OnGet) value &= ~kChangedFlag;
  Log(Entry, Entry.GetLog, Request, value);
  Request.PutWord(value);
  return STATUS_SUCCESS;
}

// The value is logged before the changed flag is added, so the log shows the word as the caller
// sent it.
NTSTATUS CustomAccessorSet(const CustomHandlerEntry& Entry, const CustomRequest& Request) {
  ULONG* word = CustomAccessorWord(Entry, Request);
  if (word == nullptr) return STATUS_SUCCESS;
  ULONG value = Request.Word();
  Log(Entry, Entry.SetLog, Request, value);
  if (Entry.Rules & kFlagOnSet) value |= kChangedFlag;
  StoreSetting(*word, value);
  return STATUS_SUCCESS;
}
