// Scoped holds of the card's locks: a spin lock (m_DpcLock, m_StreamPointerLock, a stream's queue
// lock) raised to dispatch level, and the pin fast mutex.
#pragma once

#include "driver/core/device.h"

class SpinLockGuard {
 public:
  explicit SpinLockGuard(PKSPIN_LOCK lock) : lock_(lock) { KeAcquireSpinLock(lock_, &irql_); }
  ~SpinLockGuard() { KeReleaseSpinLock(lock_, irql_); }
  SpinLockGuard(const SpinLockGuard&) = delete;
  SpinLockGuard& operator=(const SpinLockGuard&) = delete;

 private:
  PKSPIN_LOCK lock_;
  KIRQL irql_ = PASSIVE_LEVEL;
};

// The card's pin mutex: pin tables and stream create/destroy.
class PinMutexGuard {
 public:
  explicit PinMutexGuard(CDevice* device) : device_(device) { ExAcquireFastMutex(&device_->m_PinMutex); }
  ~PinMutexGuard() { ExReleaseFastMutex(&device_->m_PinMutex); }
  PinMutexGuard(const PinMutexGuard&) = delete;
  PinMutexGuard& operator=(const PinMutexGuard&) = delete;

 private:
  CDevice* device_;
};
