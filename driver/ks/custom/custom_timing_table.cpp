// The two customised timing tables of ten entries. Table and entry numbers from the caller are
// reduced to table 0 or 1 and entry 0-9 on every path, whatever their sign bits say. An entry of
// table 1 with a refresh rate and both active sizes also becomes the driver's customised mode.
#include <cstring>

#include "driver/ks/custom/custom_handler_table.h"
#include "platform/kernel/wdm.h"

namespace {

using custom_property::TimingEntry;

// Indexes into one row of m_nCustomTiming, in the same order ToFields writes and FromFields reads.
// The static_assert stops a build where this list and kTimingFields differ in length.
enum TimingField { kActiveX, kActiveY, kPorchX, kPorchY, kSyncX, kSyncY, kTotalX, kTotalY, kPolarityX, kPolarityY, kRate };
static_assert(kRate + 1 == kTimingFields);

// The table and entry that the last select-only set chose. GetTiming reads only this, never the
// request.
struct TimingSelection {
  ULONG Table;
  ULONG Entry;
};

// Driver-wide: boards share the selection.
TimingSelection g_Selection;

// Bit 15 is masked off both values before use, so sign bits never count. The table is 1 when any
// of its remaining bits is set. The entry wraps modulo kTimingEntries. With 10 entries, an entry
// of -1 (0xFFFF) gives 32767 % 10 = 7, and 0x800C gives 12 % 10 = 2.
TimingSelection Reduce(std::int16_t table, std::int16_t entry) {
  const auto i = static_cast<USHORT>(table);
  const auto j = static_cast<USHORT>(entry);
  return {(i & 0x7FFF) != 0 ? 1u : 0u, static_cast<ULONG>((j & 0x7FFF) % kTimingEntries)};
}

void LogEntry(const char* verb, const TimingEntry& e, const TimingSelection& s) {
  DbgPrint("| %s | I:%d J:%d | AP:%d.%d | FP:%d.%d | SW:%d.%d | TP:%d.%d | P:%d.%d | FPS:%d |", verb, s.Table, s.Entry,
           e.ActiveX, e.ActiveY, e.FrontPorchX, e.FrontPorchY, e.SyncWidthX, e.SyncWidthY, e.TotalX, e.TotalY,
           e.PolarityX, e.PolarityY, e.RefreshRate);
}

// f must hold at least kTimingFields SHORTs. Field order follows TimingField.
void ToFields(const TimingEntry& e, SHORT* f) {
  const std::int16_t values[kTimingFields] = {e.ActiveX,   e.ActiveY,   e.FrontPorchX, e.FrontPorchY,
                                              e.SyncWidthX, e.SyncWidthY, e.TotalX,      e.TotalY,
                                              e.PolarityX,  e.PolarityY,  e.RefreshRate};
  for (int k = 0; k < kTimingFields; ++k) f[k] = values[k];
}

// Rebuilds an entry from a stored row. Table and Entry come from the selection, not from the row.
TimingEntry FromFields(const SHORT* f, const TimingSelection& s) {
  return TimingEntry{static_cast<std::int16_t>(s.Table), static_cast<std::int16_t>(s.Entry), f[kActiveX], f[kActiveY],
                     f[kPorchX], f[kPorchY], f[kSyncX], f[kSyncY], f[kTotalX], f[kTotalY], f[kPolarityX],
                     f[kPolarityY], f[kRate]};
}

// Offsets are total minus front porch minus active. For example, TotalX 2200, FrontPorchX 88 and
// ActiveX 1920 give 192. Polarity packs X into bit 1 and Y into bit 0, so both positive gives 3.
void MakeCustomMode(CDevice* device, const TimingEntry& e) {
  LONG* mode = device->m_Custom.CustomTimingMode;
  const LONG polarity = (e.PolarityX >= 1 ? 2 : 0) | (e.PolarityY > 0 ? 1 : 0);
  const LONG values[kTimingModeFields] = {e.TotalX,   e.TotalY,   e.TotalX - e.FrontPorchX - e.ActiveX,
                                         e.TotalY - e.FrontPorchY - e.ActiveY,
                                         e.ActiveX,  e.ActiveY,  e.RefreshRate,
                                         polarity,   e.SyncWidthX, e.SyncWidthY};
  // CustomTimingMode must hold kTimingModeFields LONGs.
  std::memcpy(mode, values, sizeof values);
  DbgPrint(">>>>>>>>>>>>>> TX:%d TY:%d | XO:%d YO:%d | AX:%d AY:%d | FPS:%d P:%d | SX:%d SY:%d", values[0], values[1],
           values[2], values[3], values[4], values[5], values[6], values[7], values[8], values[9]);
}

NTSTATUS GetTiming(const CustomRequest& r) {
  const TimingSelection s = g_Selection;
  // Rows are indexed [entry][table], the same as in SetTiming.
  const TimingEntry e = FromFields(r.Device->m_nCustomTiming[s.Entry][s.Table], s);
  std::memcpy(r.Value, &e, sizeof e);
  LogEntry("GET", e, s);
  r.Returned(sizeof e);
  return STATUS_SUCCESS;
}

NTSTATUS SetTiming(const CustomRequest& r) {
  TimingEntry e;
  std::memcpy(&e, r.Value, sizeof e);
  // The full size is reported as returned on every path, including the select-only one.
  r.Returned(sizeof e);
  const TimingSelection s = Reduce(e.Table, e.Entry);
  // A select-only request needs the flag in both Table and Entry. It only moves the selection and
  // writes nothing. Any other set writes the reduced position and leaves g_Selection as it was.
  const bool selectOnly = (static_cast<USHORT>(e.Table) & custom_property::kTimingSelectOnly) != 0 &&
                          (static_cast<USHORT>(e.Entry) & custom_property::kTimingSelectOnly) != 0;
  if (selectOnly) {
    g_Selection = s;
    return STATUS_SUCCESS;
  }
  ToFields(e, r.Device->m_nCustomTiming[s.Entry][s.Table]);
  LogEntry("SET", e, s);
  // Table 0 entries, and table 1 entries with no rate or a zero active size, are stored only.
  if (s.Table == 1 && e.RefreshRate > 0 && e.ActiveX != 0 && e.ActiveY != 0) MakeCustomMode(r.Device, e);
  return STATUS_SUCCESS;
}

constexpr CustomHandlerEntry kEntries[] = {
    CP_HANDLERS(372, GetTiming, SetTiming),
};

}  // namespace

const CustomHandlerGroup g_TimingTableHandlers = GroupOf(kEntries);
