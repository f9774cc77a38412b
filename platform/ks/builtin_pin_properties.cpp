/*
 * Answers the connection and stream property sets on pins and packs them into one automation table
 * that BuiltinPinAutomation returns. Getters read the public KSPIN fields or the pin descriptor's
 * framing, while setters go through PinOfIrp to the PinImpl that decides the change. The two
 * variable-size getters follow a size-probe convention. A zero-length buffer gets
 * STATUS_BUFFER_OVERFLOW with Information set to the size needed. A short nonzero buffer gets
 * STATUS_BUFFER_TOO_SMALL with Information zero.
 */
#include <cstring>

#include "platform/kernel/process/process_context.h"
#include "platform/ks/builtin_properties.h"
#include "platform/ks/clock_impl.h"
#include "platform/ks/door/handle_table.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/pin.h"

namespace ksim::ks {

namespace {

// Size of the caller's property data buffer from the current stack location; the variable-size
// getters compare it with what they need, and SetDataFormat passes it on as the format's length.
ULONG OutputLength(PIRP irp) {
  return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// Only the setters use this lookup; the getters read the public KSPIN fields directly.
PinImpl* PinOfIrp(PIRP irp) { return PinOf(KsGetPinFromIrp(irp), "connection property"); }

NTSTATUS GetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  KSSTATE state = KsGetPinFromIrp(irp)->DeviceState;
  std::memcpy(data, &state, sizeof state);
  irp->IoStatus.Information = sizeof state;
  return STATUS_SUCCESS;
}

NTSTATUS SetState(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ULONG state;  // read as a number: an application may send any value
  std::memcpy(&state, data, sizeof state);
  // KSSTATE_RUN is the last of the four states, so any larger number is refused before the cast
  // and the pin never receives an out-of-range state.
  if (state > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  return PinOfIrp(irp)->SetState(static_cast<KSSTATE>(state));
}

NTSTATUS GetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSDATAFORMAT format = KsGetPinFromIrp(irp)->ConnectionFormat;
  ULONG length = OutputLength(irp);
  // The full size is stored before the length checks so a probe learns how much to allocate: a
  // zero-length query of a 0x40-byte format returns STATUS_BUFFER_OVERFLOW with Information 0x40.
  irp->IoStatus.Information = format->FormatSize;
  if (length == 0) return STATUS_BUFFER_OVERFLOW;
  if (length < format->FormatSize) {
    // A nonzero buffer that is too short reports no size at all.
    irp->IoStatus.Information = 0;
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, format, format->FormatSize);
  return STATUS_SUCCESS;
}

NTSTATUS SetDataFormat(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // ChangeFormat gets the raw bytes and their length and alone decides whether the new format is
  // accepted.
  return PinOfIrp(irp)->ChangeFormat(static_cast<const std::uint8_t*>(data), OutputLength(irp));
}

// Framing comes from the pin descriptor rather than the live connection, and may be null when the
// descriptor declares none.
const KSALLOCATOR_FRAMING_EX* FramingOf(PIRP irp) { return KsGetPinFromIrp(irp)->Descriptor->AllocatorFraming; }

NTSTATUS GetFramingEx(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const KSALLOCATOR_FRAMING_EX* framing = FramingOf(irp);
  // No framing or zero items means there is nothing to report.
  if (framing == nullptr || framing->CountItems == 0) return STATUS_NOT_FOUND;
  // Header up to the FramingItem array plus one KS_FRAMING_ITEM per item, so three items add 3 *
  // sizeof(KS_FRAMING_ITEM) to the header's offset.
  ULONG size = static_cast<ULONG>(offsetof(KSALLOCATOR_FRAMING_EX, FramingItem) +
                                  framing->CountItems * sizeof(KS_FRAMING_ITEM));
  ULONG length = OutputLength(irp);
  irp->IoStatus.Information = size;
  if (length == 0) return STATUS_BUFFER_OVERFLOW;
  if (length < size) {
    irp->IoStatus.Information = 0;
    return STATUS_BUFFER_TOO_SMALL;
  }
  std::memcpy(data, framing, size);
  return STATUS_SUCCESS;
}

// The older single-item framing, derived from the first framing item.
NTSTATUS GetFraming(PIRP irp, PKSIDENTIFIER, PVOID data) {
  const KSALLOCATOR_FRAMING_EX* framing = FramingOf(irp);
  if (framing == nullptr || framing->CountItems == 0) return STATUS_NOT_FOUND;
  const KS_FRAMING_ITEM& item = framing->FramingItem[0];
  KSALLOCATOR_FRAMING simple{};
  simple.RequirementsFlags = item.Flags;
  simple.PoolType = NonPagedPool;
  simple.Frames = item.Frames;
  // Reports the largest frame size the first item's range allows; the pool type is always fixed to
  // nonpaged.
  simple.FrameSize = item.FramingRange.Range.MaxFrameSize;
  simple.FileAlignment = item.FileAlignment;
  std::memcpy(data, &simple, sizeof simple);
  irp->IoStatus.Information = sizeof simple;
  return STATUS_SUCCESS;
}

NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  HANDLE handle;
  std::memcpy(&handle, data, sizeof handle);
  ClockImpl* clock = nullptr;
  // A null handle clears the pin's master clock; any other value is looked up in the calling
  // process's handle table, and an unknown handle fails before the pin is touched.
  if (handle != nullptr) {
    clock = door::ReferenceClock(CurrentProcessId(), reinterpret_cast<std::uint64_t>(handle));
    if (clock == nullptr) return STATUS_INVALID_HANDLE;
  }
  return PinOfIrp(irp)->SetMasterClock(clock);
}

// Data format and extended framing declare a minimum data size of 0, so their handlers check
// lengths themselves; both framing items are get-only.
DEFINE_KSPROPERTY_TABLE(kConnectionItems){
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_STATE, GetState, sizeof(KSPROPERTY), sizeof(KSSTATE), SetState,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_DATAFORMAT, GetDataFormat, sizeof(KSPROPERTY), 0, SetDataFormat,
                           nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_ALLOCATORFRAMING, GetFraming, sizeof(KSPROPERTY),
                           sizeof(KSALLOCATOR_FRAMING), nullptr, nullptr, 0, nullptr, nullptr, 0),
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, GetFramingEx, sizeof(KSPROPERTY), 0, nullptr,
                           nullptr, 0, nullptr, nullptr, 0),
};

DEFINE_KSPROPERTY_TABLE(kStreamItems){
    // The master clock can only be set; it has no get handler.
    DEFINE_KSPROPERTY_ITEM(KSPROPERTY_STREAM_MASTERCLOCK, nullptr, sizeof(KSPROPERTY), sizeof(HANDLE),
                           SetMasterClock, nullptr, 0, nullptr, nullptr, 0),
};

DEFINE_KSPROPERTY_SET_TABLE(kPinSets){
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Connection, SIZEOF_ARRAY(kConnectionItems), kConnectionItems, 0, nullptr),
    DEFINE_KSPROPERTY_SET(&KSPROPSETID_Stream, SIZEOF_ARRAY(kStreamItems), kStreamItems, 0, nullptr),
};

// Properties only; this table has no methods or events.
DEFINE_KSAUTOMATION_TABLE(kPinAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kPinSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

}  // namespace

// Returns the address of one static table, the same on every call.
const KSAUTOMATION_TABLE* BuiltinPinAutomation() { return &kPinAutomation; }

}  // namespace ksim::ks
