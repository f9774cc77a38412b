// The reference clock a pin is given as its master clock: time in 100 ns units.
#pragma once

#include "platform/ks/ks_structs.h"

using REFIID = const GUID&;

struct IKsReferenceClock {
  virtual NTSTATUS QueryInterface(REFIID InterfaceId, PVOID* Interface) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual LONGLONG GetTime() = 0;
  virtual LONGLONG GetPhysicalTime() = 0;
  virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
  virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
  virtual NTSTATUS GetResolution(PKSRESOLUTION Resolution) = 0;
  virtual NTSTATUS GetState(PKSSTATE State) = 0;

 protected:
  ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;
