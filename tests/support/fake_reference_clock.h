// The reference clock a test hands a pin: a time the test sets (`now`), or the machine's clock;
// either moved by an offset the test may change (`Jump`).
#pragma once

#include "platform/ks/ks_media.h"
#include "sim/clock.h"

namespace testing_support {

class FakeReferenceClock final : public IKsReferenceClock {
 public:
  FakeReferenceClock() = default;
  explicit FakeReferenceClock(LONGLONG time) : now(time) {}
  explicit FakeReferenceClock(const sim::Clock& machine) : machine_(&machine) {}

  NTSTATUS QueryInterface(REFIID, PVOID* Interface) override {
    if (Interface != nullptr) *Interface = nullptr;
    return STATUS_NOT_SUPPORTED;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  LONGLONG GetTime() override { return SystemTime() + offset_; }
  LONGLONG GetPhysicalTime() override { return GetTime(); }
  LONGLONG GetCorrelatedTime(LONGLONG* System) override {
    if (System != nullptr) *System = SystemTime();
    return GetTime();
  }
  LONGLONG GetCorrelatedPhysicalTime(LONGLONG* System) override { return GetCorrelatedTime(System); }
  NTSTATUS GetResolution(PKSRESOLUTION Resolution) override {
    Resolution->Granularity = 1;
    Resolution->Error = 0;
    return STATUS_SUCCESS;
  }
  NTSTATUS GetState(PKSSTATE State) override {
    *State = KSSTATE_RUN;
    return STATUS_SUCCESS;
  }

  void Jump(LONGLONG Ticks) { offset_ += Ticks; }

  LONGLONG now = 0;  // the time when no machine clock is followed

 private:
  LONGLONG SystemTime() const { return machine_ != nullptr ? static_cast<LONGLONG>(machine_->Now()) : now; }

  const sim::Clock* machine_ = nullptr;
  LONGLONG offset_ = 0;
};

}  // namespace testing_support
