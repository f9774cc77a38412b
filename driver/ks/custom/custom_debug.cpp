// The debug words and records, and the ids this board answers without effect. None of them
// reads past the buffer the request carries; the variable-size ones log lengths only.
#include <cstring>

#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

// Applied to every value stored through id 990.
constexpr ULONG kDebugControlMask = 0xFFF00CFF;

// Driver-wide debug words (no effect on this board).
ULONG g_DebugWords[7];

// The static_assert rejects at compile time any slot outside the seven driver-wide words.
template <ULONG Slot>
NTSTATUS SetDebugWord(const CustomRequest& r) {
  static_assert(Slot < sizeof g_DebugWords / sizeof g_DebugWords[0]);
  StoreSetting(g_DebugWords[Slot], r.Word());
  return STATUS_SUCCESS;
}

// Answers 0 in the first word whatever the board holds.
NTSTATUS GetZero(const CustomRequest& r) {
  r.PutWord(0);
  return STATUS_SUCCESS;
}

// Succeeds without reading or writing the buffer.
NTSTATUS Accept(const CustomRequest&) { return STATUS_SUCCESS; }

NTSTATUS SetEdidAccessEnable(const CustomRequest& r) {
  DbgPrint("CDevice::OnSetCustomDebugEdidAccessEnableProperty( %08X )\n", r.Word());
  return STATUS_SUCCESS;
}

NTSTATUS SetMcuAccessEnable(const CustomRequest& r) {
  DbgPrint("CDevice::OnSetCustomDebugMcuAccessEnableProperty( %08X )\n", r.Word());
  return STATUS_SUCCESS;
}

NTSTATUS GetEepromPidVid(const CustomRequest&) {
  DbgPrint("CDevice::OnGetCustomDebugEepromPidVidProperty()\n");
  return STATUS_SUCCESS;
}

NTSTATUS SetEepromPidVid(const CustomRequest&) {
  DbgPrint("CDevice::OnSetCustomDebugEepromPidVidProperty()\n");
  return STATUS_SUCCESS;
}

NTSTATUS GetEepromProductName(const CustomRequest&) {
  DbgPrint("CDevice::OnGetCustomDebugEepromProductNameProperty()\n");
  return STATUS_SUCCESS;
}

NTSTATUS SetEepromProductName(const CustomRequest&) {
  DbgPrint("CDevice::OnSetCustomDebugEepromProductNameProperty()\n");
  return STATUS_SUCCESS;
}

// The input length comes from the IRP's current stack location; it is used for logging only.
ULONG InputLength(const CustomRequest& r) {
  return IoGetCurrentIrpStackLocation(r.Irp)->Parameters.DeviceIoControl.InputBufferLength;
}

// Logs both buffer lengths and leaves the buffer as sent.
NTSTATUS GetCommand(const CustomRequest& r) {
  DbgPrint("%s: INBUF=%u, OUTBUF=%u", "CDevice::OnGetCustomCommandProperty", InputLength(r), r.Length);
  return STATUS_SUCCESS;
}

NTSTATUS SetCommand(const CustomRequest& r) {
  DbgPrint("%s: INBUF=%u, OUTBUF=%u", "CDevice::OnSetCustomCommandProperty", InputLength(r), r.Length);
  return STATUS_SUCCESS;
}

// Three words of the board, zero here; the fourth word of the buffer stays as sent.
NTSTATUS GetDebugInfo(const CustomRequest& r) {
  // Each word is read through ReadSetting from the custom state and put at buffer words 0, 1 and 2
  // in turn.
  for (ULONG i = 0; i < 3; ++i) r.PutWord(ReadSetting(r.Device->m_Custom.DebugInfo[i]), i);
  return STATUS_SUCCESS;
}

// Only the bits kept by kDebugControlMask are stored.
NTSTATUS SetDebugControl(const CustomRequest& r) {
  StoreSetting(r.Device->m_Custom.DebugControl, r.Word() & kDebugControlMask);
  return STATUS_SUCCESS;
}

template <ULONG Record>
NTSTATUS SetDebugRecord(const CustomRequest& r) {
  // Copies exactly one record's size from the request value, with the record chosen at compile
  // time by the template argument.
  std::memcpy(r.Device->m_Custom.DebugRecords[Record], r.Value, sizeof r.Device->m_Custom.DebugRecords[Record]);
  return STATUS_SUCCESS;
}

// Ids with an Accept set handler take a write and drop it. Ids with GetZero answer 0 on reads. Row
// 990 is written out in full to place DebugControl in the custom state with one element, next to
// its set handler.
constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(700, nullptr, Accept),
    CP_UNCHANGED(701), CP_UNCHANGED(702), CP_UNCHANGED(703), CP_UNCHANGED(704), CP_UNCHANGED(705),
    CP_UNCHANGED(706), CP_UNCHANGED(707), CP_UNCHANGED(708), CP_UNCHANGED(709), CP_UNCHANGED(710),
    CP_UNCHANGED(720), CP_UNCHANGED(721),
    CP_HANDLERS(723, nullptr, Accept),
    CP_HANDLERS(800, nullptr, Accept),
    CP_HANDLERS(801, nullptr, Accept),
    CP_HANDLERS(802, GetCommand, SetCommand),
    CP_HANDLERS(810, Accept, Accept),
    CP_HANDLERS(891, Accept, Accept),
    CP_HANDLERS(950, nullptr, SetDebugWord<0>),
    CP_HANDLERS(951, nullptr, SetDebugWord<1>),
    CP_HANDLERS(952, GetZero, Accept),
    CP_HANDLERS(953, nullptr, SetDebugWord<2>),
    CP_HANDLERS(954, nullptr, SetDebugWord<3>),
    CP_HANDLERS(955, nullptr, SetDebugWord<4>),
    CP_HANDLERS(956, GetZero, Accept),
    CP_HANDLERS(964, GetZero, Accept),
    CP_HANDLERS(965, nullptr, SetEdidAccessEnable),
    CP_HANDLERS(966, nullptr, SetDebugWord<5>),
    CP_HANDLERS(967, GetZero, Accept),
    CP_SETTING(968, m_nCustomEdidModeSelectProperty, kRuleNone),
    CP_HANDLERS(969, GetZero, nullptr),
    CP_HANDLERS(980, GetEepromPidVid, SetEepromPidVid),
    CP_HANDLERS(981, GetDebugInfo, nullptr),
    CP_SETTING(982, m_nCustomDebugPrintsProperty, kRuleNone),
    CP_HANDLERS(983, GetEepromProductName, SetEepromProductName),
    CP_HANDLERS(985, nullptr, SetMcuAccessEnable),
    CP_HANDLERS(986, nullptr, SetDebugWord<6>),
    CP_HANDLERS(987, GetZero, Accept),
    {990, nullptr, SetDebugControl, WordHome::kCustomState, WordShape::kDevice, kRuleNone,
     static_cast<ULONG>(offsetof(CustomPropertyState, DebugControl)), 1, nullptr, nullptr},
    CP_HANDLERS(991, nullptr, SetDebugRecord<0>),
    CP_HANDLERS(992, nullptr, SetDebugRecord<1>),
    CP_HANDLERS(993, nullptr, SetDebugRecord<2>),
    CP_HANDLERS(994, nullptr, SetDebugRecord<3>),
};

}  // namespace

// GroupOf(kEntries) builds this table's group, which kGroups in the accessor file searches.
const CustomHandlerGroup g_DebugHandlers = GroupOf(kEntries);
