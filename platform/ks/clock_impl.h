// A clock object that follows the machine clock, handed to pins as their master clock.
#pragma once

#include <atomic>

#include "platform/ks/ks_clock.h"

namespace ksim::ks {

class ClockImpl final : public IKsReferenceClock {
 public:
  ClockImpl();
  NTSTATUS QueryInterface(REFIID interface_id, PVOID* object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  LONGLONG GetTime() override;
  LONGLONG GetPhysicalTime() override;
  LONGLONG GetCorrelatedTime(LONGLONG* system_time) override;
  LONGLONG GetCorrelatedPhysicalTime(LONGLONG* system_time) override;
  NTSTATUS GetResolution(PKSRESOLUTION resolution) override;
  NTSTATUS GetState(PKSSTATE state) override;

 private:
  ~ClockImpl();
  std::atomic<ULONG> references_{1};
};

}  // namespace ksim::ks
