// What the filter and pin dispatch routines attach to kernel-streaming objects: the filter
// context of every capture filter and the smaller one of the pin-less crossbar, and the ways
// from an object to its card.
#pragma once

#include "driver/core/device.h"
#include "driver/core/device_callbacks.h"
#include "platform/ks/ks.h"

// Filter classes.
constexpr ULONG kFilterClassNormal = 0;
constexpr ULONG kFilterClassVirtualVideo = 10;
constexpr ULONG kFilterClassVirtualAudio = 11;

struct FilterContext {
  ULONG StreamSlot;   // slot of the pin most recently created on this filter; 0 until one exists
  ULONG FilterClass;  // kFilterClass...
  ULONG Channel;      // input of the card this filter captures
  PKSDEVICE KsDevice;
  PKSFILTER KsFilter;
};

struct CrossbarFilterContext {
  PKSDEVICE KsDevice;
  PKSFILTER KsFilter;
};

// Pool tag of the private descriptor copies made with KsEdit.
constexpr ULONG kDescriptorCopyTag = POOL_TAG("Vamp");

// The card of a filter or pin, or null when the class driver's device has no context.
inline CDevice* DeviceOfObject(PVOID Object) {
  PKSDEVICE ksDevice = KsGetDevice(Object);
  return ksDevice == nullptr ? nullptr : DeviceOf(ksDevice);
}

inline FilterContext* FilterContextOf(PKSFILTER Filter) { return static_cast<FilterContext*>(Filter->Context); }

// A pin carries its parent's context until its own Create replaces it.
inline bool PinHasOwnContext(PKSPIN Pin) {
  return Pin->Context != nullptr && Pin->Context != KsPinGetParentFilter(Pin)->Context;
}

// Per-stream settings of a filter: the channel, or channel + 8 once its pin streams the secondary
// H.264 format (slots 16 and up).
// Virtual filters stream outside the slots and keep their channel.
inline ULONG SettingsIndexOf(const FilterContext* Context) {
  if (Context->FilterClass == kFilterClassVirtualVideo || Context->FilterClass == kFilterClassVirtualAudio) {
    return Context->Channel;
  }
  return Context->StreamSlot < 16 ? Context->Channel : Context->Channel + 8;
}
