/*
 * Backs a KSDEVICE by filling its embedded structure and forwarding Plug and Play and power calls
 * to the minidriver's dispatch while holding the device mutex. A second lock, objects_mutex_,
 * guards the device state, the owned filter factories, open filters, the open-file count and the
 * worker. That state decides which opens and requests are admitted. Successful opens are counted
 * from BeginOpen to FilterGone, and an event signals when the count reaches zero so Remove can
 * wait for the last close. Factories are created from the descriptor during Start and deleted with
 * the device.
 */
#include "platform/ks/device.h"

#include <algorithm>
#include <cstdio>

#include "platform/kernel/pnp.h"
#include "platform/ks/filter.h"
#include "platform/ks/filter_factory.h"
#include "platform/ks/guid_text.h"
#include "platform/ks/interface_registry.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/live_objects.h"
#include "platform/ks/pin.h"

namespace ksim::ks {

DeviceImpl::DeviceImpl(const KSDEVICE_DESCRIPTOR* descriptor, PDEVICE_OBJECT fdo, PDEVICE_OBJECT pdo,
                       PDEVICE_OBJECT next)
    : descriptor_(descriptor) {
  InitializeEmbedded(embedded_, ObjectKind::kDevice, this);
  KSDEVICE& device = embedded_.object;
  device.Descriptor = descriptor;
  device.Bag = bag_.handle();
  device.FunctionalDeviceObject = fdo;
  device.PhysicalDeviceObject = pdo;
  device.NextDeviceObject = next;
  device.Started = FALSE;
  device.SystemPowerState = PowerSystemWorking;
  device.DevicePowerState = PowerDeviceD0;
  // A synchronization event that starts signaled serves as the device mutex: Acquire's wait takes
  // it and Release's set hands it back, so one holder at a time.
  KeInitializeEvent(&mutex_, SynchronizationEvent, TRUE);
  // Signaled while no files are open; BeginOpen resets it on the first open and FilterGone sets it
  // after the last close.
  KeInitializeEvent(&no_open_files_, NotificationEvent, TRUE);
  CountCreated(LiveKind::kDevice);
}

DeviceImpl::~DeviceImpl() {
  for (FilterFactoryImpl* factory : factories_) delete factory;
  for (std::uint64_t id : pinless_interfaces_) InterfaceRegistry::Instance().Unregister(id);
  bag_.Empty();
  CountDestroyed(LiveKind::kDevice);
}

DeviceImpl* DeviceImpl::FromFdo(PDEVICE_OBJECT fdo) {
  if (fdo == nullptr || fdo->DeviceExtension == nullptr || fdo->DeviceType != FILE_DEVICE_KS) return nullptr;
  // The first field of a KS device extension holds the DeviceImpl pointer; other device types or a
  // missing extension give null.
  return *static_cast<DeviceImpl**>(fdo->DeviceExtension);
}

void DeviceImpl::Acquire() { KeWaitForSingleObject(&mutex_, Executive, KernelMode, FALSE, nullptr); }
void DeviceImpl::Release() { KeSetEvent(&mutex_, 0, FALSE); }

NTSTATUS DeviceImpl::Add() {
  // A minidriver without an Add callback counts as success.
  if (dispatch() == nullptr || dispatch()->Add == nullptr) return STATUS_SUCCESS;
  Acquire();
  NTSTATUS status = dispatch()->Add(ks());
  Release();
  return status;
}

void DeviceImpl::CreateDescriptorFactories(NTSTATUS* status) {
  if (descriptor_ == nullptr) return;
  // Stops at the first factory that fails, leaving earlier ones registered; it runs only when
  // *status already holds success.
  for (ULONG i = 0; i < descriptor_->FilterDescriptorsCount && NT_SUCCESS(*status); ++i) {
    *status = CreateFilterFactory(descriptor_->FilterDescriptors[i], nullptr, nullptr);
  }
}

NTSTATUS DeviceImpl::Start(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  Acquire();
  NTSTATUS status = STATUS_SUCCESS;
  if (dispatch() != nullptr && dispatch()->Start != nullptr) {
    status = dispatch()->Start(ks(), irp, stack->Parameters.StartDevice.AllocatedResourcesTranslated,
                               stack->Parameters.StartDevice.AllocatedResources);
  }
  // Order is the minidriver's Start, then descriptor factories, then PostStart; any failure leaves
  // Started FALSE, the state unchanged and the interfaces disabled.
  if (NT_SUCCESS(status)) CreateDescriptorFactories(&status);
  if (NT_SUCCESS(status) && dispatch() != nullptr && dispatch()->PostStart != nullptr) {
    status = dispatch()->PostStart(ks());
  }
  if (NT_SUCCESS(status)) {
    ks()->Started = TRUE;
    {
      std::lock_guard<std::mutex> lock(objects_mutex_);
      state_ = State::kStarted;
    }
    SetInterfacesEnabled(true);
  }
  Release();
  return status;
}

NTSTATUS DeviceImpl::EnterPending(State pending) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  if (state_ == State::kSurpriseRemoved || state_ == State::kRemoved) return STATUS_DEVICE_REMOVED;
  if (open_files_ != 0) return STATUS_DEVICE_BUSY;
  // Entering a second pending state keeps the original one, so Started, then QueryStop, then
  // QueryRemove still restores kStarted when the remove is cancelled.
  if (state_ != State::kStopPending && state_ != State::kRemovePending) before_pending_ = state_;
  state_ = pending;
  return STATUS_SUCCESS;
}

void DeviceImpl::LeavePending(State pending) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  // Restores only while still in that pending state; if Stop has already moved the device to
  // kStopped, the state is left alone.
  if (state_ == pending) state_ = before_pending_;
}

NTSTATUS DeviceImpl::QueryStop(PIRP irp) {
  NTSTATUS status = EnterPending(State::kStopPending);
  // Without a QueryStop callback the stop is granted as soon as the pending state is entered.
  if (!NT_SUCCESS(status) || dispatch() == nullptr || dispatch()->QueryStop == nullptr) return status;
  Acquire();
  status = dispatch()->QueryStop(ks(), irp);
  Release();
  // A veto from the minidriver rolls the pending state back.
  if (!NT_SUCCESS(status)) LeavePending(State::kStopPending);
  return status;
}

void DeviceImpl::CancelStop(PIRP irp) {
  LeavePending(State::kStopPending);
  if (dispatch() == nullptr || dispatch()->CancelStop == nullptr) return;
  Acquire();
  dispatch()->CancelStop(ks(), irp);
  Release();
}

void DeviceImpl::Stop(PIRP irp) {
  Acquire();
  // Only a started device disables its interfaces and has its Stop callback called, so a repeated
  // Stop does nothing to the minidriver.
  if (ks()->Started) {
    SetInterfacesEnabled(false);
    if (dispatch() != nullptr && dispatch()->Stop != nullptr) dispatch()->Stop(ks(), irp);
    ks()->Started = FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    if (state_ == State::kStarted || state_ == State::kStopPending) state_ = State::kStopped;
  }
  Release();
}

NTSTATUS DeviceImpl::QueryRemove(PIRP irp) {
  NTSTATUS status = EnterPending(State::kRemovePending);
  if (!NT_SUCCESS(status) || dispatch() == nullptr || dispatch()->QueryRemove == nullptr) return status;
  Acquire();
  status = dispatch()->QueryRemove(ks(), irp);
  Release();
  if (!NT_SUCCESS(status)) LeavePending(State::kRemovePending);
  return status;
}

void DeviceImpl::CancelRemove(PIRP irp) {
  LeavePending(State::kRemovePending);
  if (dispatch() == nullptr || dispatch()->CancelRemove == nullptr) return;
  Acquire();
  dispatch()->CancelRemove(ks(), irp);
  Release();
}

void DeviceImpl::SurpriseRemoval(PIRP irp) {
  Acquire();
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    // The state is marked first so BeginOpen and AdmitRequest refuse new work while the callback
    // runs.
    state_ = State::kSurpriseRemoved;
  }
  SetInterfacesEnabled(false);
  if (dispatch() != nullptr && dispatch()->SurpriseRemoval != nullptr) dispatch()->SurpriseRemoval(ks(), irp);
  Release();
  // Pins are shut down after the device mutex is released.
  ShutDownOpenPins();
}

void DeviceImpl::ShutDownOpenPins() {
  std::vector<FilterImpl*> filters;
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    for (FilterImpl* filter : filters_) {
      // Filters are referenced under the lock so none is freed while its pins are shut down
      // outside it; a filter whose reference fails is skipped.
      if (filter->TryReference()) filters.push_back(filter);
    }
  }
  for (FilterImpl* filter : filters) {
    for (PinImpl* pin : filter->ReferencePins()) {
      pin->ShutDown();
      pin->Release();
    }
    filter->Release();
  }
}

void DeviceImpl::Remove(PIRP irp) {
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    // A surprise-removed device keeps that state until the final assignment below; either way new
    // opens are refused.
    if (state_ != State::kSurpriseRemoved) state_ = State::kRemoved;
  }
  SetInterfacesEnabled(false);
  // Plug and Play removes a device only once its last handle is closed.
  KeWaitForSingleObject(&no_open_files_, Executive, KernelMode, FALSE, nullptr);
  Acquire();
  if (ks()->Started) {
    // A device still started gets its Stop callback before Remove.
    if (dispatch() != nullptr && dispatch()->Stop != nullptr) dispatch()->Stop(ks(), irp);
    ks()->Started = FALSE;
  }
  if (dispatch() != nullptr && dispatch()->Remove != nullptr) dispatch()->Remove(ks(), irp);
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    state_ = State::kRemoved;
  }
  Release();
  // The worker is dropped last; a later call to worker() would create a new one.
  worker_.reset();
}

NTSTATUS DeviceImpl::QueryCapabilities(PIRP irp, PDEVICE_CAPABILITIES capabilities) {
  if (dispatch() == nullptr || dispatch()->QueryCapabilities == nullptr) return STATUS_SUCCESS;
  Acquire();
  NTSTATUS status = dispatch()->QueryCapabilities(ks(), irp, capabilities);
  Release();
  return status;
}

NTSTATUS DeviceImpl::QueryPower(PIRP irp, DEVICE_POWER_STATE to) {
  if (dispatch() == nullptr || dispatch()->QueryPower == nullptr) return STATUS_SUCCESS;
  Acquire();
  // The current system state is passed as both the current and the target system state, with no
  // power action.
  NTSTATUS status = dispatch()->QueryPower(ks(), irp, to, ks()->DevicePowerState, ks()->SystemPowerState,
                                           ks()->SystemPowerState, PowerActionNone);
  Release();
  return status;
}

void DeviceImpl::SetPower(PIRP irp, DEVICE_POWER_STATE to) {
  Acquire();
  DEVICE_POWER_STATE from = ks()->DevicePowerState;
  if (dispatch() != nullptr && dispatch()->SetPower != nullptr) dispatch()->SetPower(ks(), irp, to, from);
  // The stored power state changes only after the callback, so during the callback the KSDEVICE
  // still shows the old state.
  ks()->DevicePowerState = to;
  Release();
}

NTSTATUS DeviceImpl::CreateFilterFactory(const KSFILTER_DESCRIPTOR* descriptor, PCWSTR reference,
                                         PKSFILTERFACTORY* factory) {
  if (factory != nullptr) *factory = nullptr;
  if (descriptor == nullptr) return STATUS_INVALID_PARAMETER;
  // The name is the explicit reference, else the descriptor's ReferenceGuid as text, else empty;
  // names compare without case, so a second factory with no reference collides with the first.
  std::u16string name;
  if (reference != nullptr) {
    name = reference;
  } else if (descriptor->ReferenceGuid != nullptr) {
    name = GuidToText(*descriptor->ReferenceGuid, true);
  }
  if (HasFactoryWithReference(name)) return STATUS_OBJECT_NAME_COLLISION;
  auto* created = new FilterFactoryImpl(this, descriptor, name);
  // A factory whose interfaces fail to register is deleted and never listed.
  NTSTATUS status = created->RegisterInterfaces();
  if (!NT_SUCCESS(status)) {
    delete created;
    return status;
  }
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    factories_.push_back(created);
  }
  if (factory != nullptr) *factory = created->ks();
  return STATUS_SUCCESS;
}

void DeviceImpl::DeleteFilterFactory(FilterFactoryImpl* factory) {
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    factories_.erase(std::remove(factories_.begin(), factories_.end(), factory), factories_.end());
  }
  delete factory;
}

bool DeviceImpl::HasFactoryWithReference(const std::u16string& reference) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  return std::any_of(factories_.begin(), factories_.end(),
                     [&](FilterFactoryImpl* f) { return EqualsIgnoringCase(f->reference(), reference); });
}

void DeviceImpl::AddPinlessInterface(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  // Duplicate ids are ignored, so each id is unregistered once when the device is destroyed.
  if (std::find(pinless_interfaces_.begin(), pinless_interfaces_.end(), id) == pinless_interfaces_.end()) {
    pinless_interfaces_.push_back(id);
  }
}

void DeviceImpl::SetInterfacesEnabled(bool enabled) {
  std::vector<FilterFactoryImpl*> factories;
  {
    std::lock_guard<std::mutex> lock(objects_mutex_);
    // The list is copied under the lock and the factories are called outside it.
    factories = factories_;
  }
  for (FilterFactoryImpl* factory : factories) factory->SetInterfacesEnabled(enabled);
}

NTSTATUS DeviceImpl::BeginOpen() {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  switch (state_) {
    case State::kStarted: break;
    case State::kStopPending:
    // Only a started device accepts opens: pending states report busy, removed ones report
    // removed, and any other state reports not ready.
    case State::kRemovePending: return STATUS_DEVICE_BUSY;
    case State::kSurpriseRemoved:
    case State::kRemoved: return STATUS_DEVICE_REMOVED;
    default: return STATUS_DEVICE_NOT_READY;
  }
  if (open_files_++ == 0) KeResetEvent(&no_open_files_);
  return STATUS_SUCCESS;
}

void DeviceImpl::FilterOpened(FilterImpl* filter) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  filters_.push_back(filter);
}

void DeviceImpl::FilterGone(FilterImpl* filter) {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  if (filter != nullptr) filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
  // Undoes one successful BeginOpen; a null filter only lowers the count.
  if (--open_files_ == 0) KeSetEvent(&no_open_files_, 0, FALSE);
}

NTSTATUS DeviceImpl::AdmitRequest() const {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  // Every request is admitted except on a removed or surprise-removed device.
  return state_ == State::kSurpriseRemoved || state_ == State::kRemoved ? STATUS_DEVICE_REMOVED : STATUS_SUCCESS;
}

std::size_t DeviceImpl::OpenFilterCount() {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  return open_files_;
}

std::u16string DeviceImpl::InstancePath() const {
  const ksim::DeviceNode* node = ksim::NodeOfPhysicalDevice(embedded_.object.PhysicalDeviceObject);
  char text[96];
  if (node == nullptr) {
    // Without a device node the path is built from this object's address.
    std::snprintf(text, sizeof text, "root#ks#%p", static_cast<const void*>(this));
  } else {
    // Config dword 0 carries the vendor id in its low 16 bits and the device id in the high 16, so
    // 0x5678ABCD gives ven_abcd&dev_5678.
    std::uint32_t id = node->slot.function != nullptr ? node->slot.function->ConfigRead32(0) : 0;
    std::snprintf(text, sizeof text, "pci#ven_%04x&dev_%04x#%u&%u&%u", id & 0xFFFF, id >> 16, node->bus_number,
                  node->device_number, node->instance);
  }
  std::string narrow(text);
  // The ASCII text is widened character by character and prefixed with \\?\.
  return u"\\\\?\\" + std::u16string(narrow.begin(), narrow.end());
}

ProcessingWorker& DeviceImpl::worker() {
  std::lock_guard<std::mutex> lock(objects_mutex_);
  // Created on first use and kept until Remove.
  if (!worker_) worker_ = std::make_unique<ProcessingWorker>();
  return *worker_;
}

void DeviceImpl::SetAdapter(PADAPTER_OBJECT adapter, ULONG max_mapping_bytes, ULONG mapping_stride) {
  adapter_ = adapter;
  max_mapping_bytes_ = max_mapping_bytes;
  mapping_stride_ = mapping_stride;
}

}  // namespace ksim::ks

// The exported acquire and release map onto the device mutex, so a minidriver holding it blocks
// every callback forwarded by DeviceImpl.
void KsAcquireDevice(PKSDEVICE Device) { ksim::ks::DeviceOf(Device, "KsAcquireDevice")->Acquire(); }
void KsReleaseDevice(PKSDEVICE Device) { ksim::ks::DeviceOf(Device, "KsReleaseDevice")->Release(); }
