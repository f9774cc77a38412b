/*
 * Implements a reference clock that answers every time query with the simulated machine clock's
 * current time. Physical and correlated times equal it, resolution is one unit with no error, and
 * its state always reads as running. Lifetime is counted from one reference, the last Release
 * deletes it, and creation and destruction are tallied in the live-object counts.
 */
#include "platform/ks/clock_impl.h"

#include "platform/ks/live_objects.h"
#include "sim/clock.h"

namespace ksim::ks {

ClockImpl::ClockImpl() { CountCreated(LiveKind::kClock); }
ClockImpl::~ClockImpl() { CountDestroyed(LiveKind::kClock); }

NTSTATUS ClockImpl::QueryInterface(REFIID, PVOID* object) {
  if (object != nullptr) *object = nullptr;
  return STATUS_NOT_SUPPORTED;
}

ULONG ClockImpl::AddRef() { return references_.fetch_add(1) + 1; }

ULONG ClockImpl::Release() {
  ULONG left = references_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return left;
}

LONGLONG ClockImpl::GetTime() { return sim::CurrentClock().Now(); }
LONGLONG ClockImpl::GetPhysicalTime() { return sim::CurrentClock().Now(); }

LONGLONG ClockImpl::GetCorrelatedTime(LONGLONG* system_time) {
  LONGLONG now = sim::CurrentClock().Now();
  if (system_time != nullptr) *system_time = now;
  return now;
}

LONGLONG ClockImpl::GetCorrelatedPhysicalTime(LONGLONG* system_time) { return GetCorrelatedTime(system_time); }

NTSTATUS ClockImpl::GetResolution(PKSRESOLUTION resolution) {
  resolution->Granularity = 1;
  resolution->Error = 0;
  return STATUS_SUCCESS;
}

NTSTATUS ClockImpl::GetState(PKSSTATE state) {
  *state = KSSTATE_RUN;
  return STATUS_SUCCESS;
}

}  // namespace ksim::ks
