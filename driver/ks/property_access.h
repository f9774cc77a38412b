// What every property handler of the standard sets needs: the card and filter context behind a
// request, the changed-flag convention of setting words, and the values-table building blocks.
#pragma once

#include <cstring>

#include "driver/core/shared_words.h"
#include "driver/hw/board.h"
#include "driver/ks/dispatch_context.h"

// Setting words: a write marks the value as changed, a read masks the marks off.
inline ULONG ReadSetting(const ULONG& Word) { return LoadShared(Word) & kSettingValueMask; }
inline void WriteChangedSetting(ULONG& Word, ULONG Value) { StoreShared(Word, Value | kSettingPendingBit); }

// The card of the filter (or of the pin's filter) a request was sent to; null when it has gone.
inline CDevice* DeviceOfIrp(PIRP Irp) {
  PKSFILTER filter = KsGetFilterFromIrp(Irp);
  return filter == nullptr ? nullptr : DeviceOfObject(filter);
}

// The capture filter context of a request, or null.
inline FilterContext* FilterContextOfIrp(PIRP Irp) {
  PKSFILTER filter = KsGetFilterFromIrp(Irp);
  return filter == nullptr ? nullptr : FilterContextOf(filter);
}

// Handlers that fill a structure first echo the request into it, so fields they do not answer
// (stream index, range index, dimensions, pin index) come back as sent.
template <class Answer>
void EchoRequest(PKSIDENTIFIER Request, PVOID Data) {
  std::memcpy(Data, Request, sizeof(Answer));
}

// The values table of one ULONG item: a stepping range (step 1) and a default. The lists point
// into the object, so it lives at namespace scope and is never copied.
struct UlongValues {
  UlongValues(ULONG Minimum, ULONG Maximum, ULONG DefaultValue);
  UlongValues(const UlongValues&) = delete;
  UlongValues& operator=(const UlongValues&) = delete;

  KSPROPERTY_STEPPING_LONG Range{};
  ULONG Default;
  KSPROPERTY_MEMBERSLIST Lists[2];
  KSPROPERTY_VALUES Values;
};
