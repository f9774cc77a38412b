// The class driver's device: the KSDEVICE a minidriver sees, its Plug and Play life, its filter
// factories and the count of open filters that a removal waits for.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/object_bag.h"
#include "platform/ks/object_header.h"

namespace ksim::ks {

class ProcessingWorker;

class DeviceImpl {
 public:
  // A stop or removal that Plug and Play queried and the device agreed to is pending: no filter
  // may open until it comes or is cancelled.
  enum class State { kAdded, kStarted, kStopPending, kStopped, kRemovePending, kSurpriseRemoved, kRemoved };

  DeviceImpl(const KSDEVICE_DESCRIPTOR* descriptor, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo, PDEVICE_OBJECT next);
  ~DeviceImpl();
  DeviceImpl(const DeviceImpl&) = delete;
  DeviceImpl& operator=(const DeviceImpl&) = delete;

  static DeviceImpl* FromFdo(PDEVICE_OBJECT fdo);
  PKSDEVICE ks() { return &embedded_.object; }
  const KSDEVICE_DISPATCH* dispatch() const { return descriptor_ != nullptr ? descriptor_->Dispatch : nullptr; }

  // Plug and Play, in the order the dispatch routines call them.
  NTSTATUS Add();
  NTSTATUS Start(PIRP irp);
  NTSTATUS QueryStop(PIRP irp);
  void CancelStop(PIRP irp);
  void Stop(PIRP irp);
  NTSTATUS QueryRemove(PIRP irp);
  void CancelRemove(PIRP irp);
  void SurpriseRemoval(PIRP irp);
  // Waits until the last filter is closed, then stops (when started) and removes.
  void Remove(PIRP irp);
  NTSTATUS QueryCapabilities(PIRP irp, PDEVICE_CAPABILITIES capabilities);
  NTSTATUS QueryPower(PIRP irp, DEVICE_POWER_STATE to);
  void SetPower(PIRP irp, DEVICE_POWER_STATE to);
  void SetSystemPower(SYSTEM_POWER_STATE to) { ks()->SystemPowerState = to; }

  void Acquire();
  void Release();

  // Filter factories.
  NTSTATUS CreateFilterFactory(const KSFILTER_DESCRIPTOR* descriptor, PCWSTR reference, PKSFILTERFACTORY* factory);
  void DeleteFilterFactory(FilterFactoryImpl* factory);
  bool HasFactoryWithReference(const std::u16string& reference);
  // A pin-less registration is recorded under the physical device object.
  void AddPinlessInterface(std::uint64_t id);

  // Filters: an open begins while the interface registry is locked, so a removal cannot pass it.
  NTSTATUS BeginOpen();
  void FilterOpened(FilterImpl* filter);
  void FilterGone(FilterImpl* filter);
  // STATUS_DEVICE_REMOVED once the device has been removed by surprise.
  NTSTATUS AdmitRequest() const;
  std::size_t OpenFilterCount();

  // Names for device interface paths.
  std::u16string InstancePath() const;

  ProcessingWorker& worker();
  void SetAdapter(PADAPTER_OBJECT adapter, ULONG max_mapping_bytes, ULONG mapping_stride);

 private:
  void SetInterfacesEnabled(bool enabled);
  void ShutDownOpenPins();
  void CreateDescriptorFactories(NTSTATUS* status);
  // Agrees to a queried stop or removal when no filter is open (STATUS_DEVICE_BUSY otherwise);
  // the check and the new state are one step, so no open slips in between.
  NTSTATUS EnterPending(State pending);
  void LeavePending(State pending);

  Embedded<KSDEVICE> embedded_;
  const KSDEVICE_DESCRIPTOR* descriptor_;
  ObjectBag bag_;
  KEVENT mutex_;  // KsAcquireDevice; serialises the Plug and Play calls of the device

  mutable std::mutex objects_mutex_;
  State state_ = State::kAdded;
  State before_pending_ = State::kAdded;
  std::vector<FilterFactoryImpl*> factories_;
  std::vector<std::uint64_t> pinless_interfaces_;
  std::vector<FilterImpl*> filters_;
  std::size_t open_files_ = 0;
  KEVENT no_open_files_;  // notification: set while no filter is open

  std::unique_ptr<ProcessingWorker> worker_;
  PADAPTER_OBJECT adapter_ = nullptr;
  ULONG max_mapping_bytes_ = 0;
  ULONG mapping_stride_ = 0;
};

}  // namespace ksim::ks
