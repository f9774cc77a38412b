/*
 * An open filter instance and the kernel-streaming calls made on it. The filter counts references,
 * starting at one, and destroys itself when the last is released. Destroy runs the descriptor's
 * Close only after a successful Create, then unlinks from its factory and tells the device. A
 * recursive control mutex, an auto-reset event plus an owner thread and depth, serialises pin
 * creation. Pins are kept in one list per pin id under their own mutex, which is always taken
 * inside the control mutex, never around it.
 */
#include "platform/ks/filter.h"

#include <algorithm>
#include <cstring>

#include "platform/ks/device.h"
#include "platform/ks/filter_factory.h"
#include "platform/ks/ks_api.h"
#include "platform/ks/live_objects.h"
#include "platform/ks/pin.h"
#include "platform/ks/request_irp.h"
#include "platform/kernel/thread.h"

namespace ksim::ks {

FilterImpl::FilterImpl(FilterFactoryImpl* factory) : factory_(factory) {
  InitializeEmbedded(embedded_, ObjectKind::kFilter, this);
  KSFILTER& filter = embedded_.object;
  filter.Descriptor = factory->ks()->FilterDescriptor;
  filter.Bag = bag_.handle();
  // Example: a factory whose Context is P gives every new filter Context P until the minidriver's
  // Create replaces it.
  filter.Context = factory->ks()->Context;  // the parent's context until Create sets its own
  file_.DeviceObject = factory->device()->ks()->FunctionalDeviceObject;
  file_.FsContext = &embedded_.header;
  // Starts signalled, so the first AcquireControl passes at once; a synchronization event resets
  // as one waiter takes it, which makes it behave as a mutex.
  KeInitializeEvent(&control_, SynchronizationEvent, TRUE);
  // One empty pin list per descriptor pin id, so PinCount and FirstPin index them directly.
  pins_.resize(filter.Descriptor->PinDescriptorsCount);
  CountCreated(LiveKind::kFilter);
}

FilterImpl::~FilterImpl() {
  bag_.Empty();
  CountDestroyed(LiveKind::kFilter);
}

DeviceImpl* FilterImpl::device() const { return factory_->device(); }

NTSTATUS FilterImpl::Create() {
  const KSFILTER_DISPATCH* dispatch = ks()->Descriptor->Dispatch;
  NTSTATUS status = STATUS_SUCCESS;
  if (dispatch != nullptr && dispatch->Create != nullptr) {
    RequestIrp irp(file_.DeviceObject, &file_, IRP_MJ_CREATE);
    status = dispatch->Create(ks(), irp.get());
  }
  if (NT_SUCCESS(status)) {
    // Only created filters are listed in the factory and reported to the device; Destroy uses this
    // flag to skip Close and unlinking for one whose Create failed.
    created_ = true;
    factory_->AddFilter(this);
    device()->FilterOpened(this);
  }
  return status;
}

void FilterImpl::Reference() { references_.fetch_add(1); }

// Fails once the count has reached zero, so a filter already being destroyed is never handed out
// again; a failed exchange reloads count and retries.
bool FilterImpl::TryReference() {
  long count = references_.load();
  while (count > 0) {
    if (references_.compare_exchange_weak(count, count + 1)) return true;
  }
  return false;
}

void FilterImpl::Release() {
  if (references_.fetch_sub(1) == 1) Destroy();
}

void FilterImpl::Destroy() {
  // Taken before `delete this`, because FilterGone is the last call and the filter no longer
  // exists after it.
  DeviceImpl* owner = device();
  bool was_created = created_;
  if (was_created) {
    const KSFILTER_DISPATCH* dispatch = ks()->Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Close != nullptr) {
      RequestIrp irp(file_.DeviceObject, &file_, IRP_MJ_CLOSE);
      dispatch->Close(ks(), irp.get());
    }
    factory_->RemoveFilter(this);
  }
  // The device no longer waits for this filter; nothing of the device is touched after this.
  owner->FilterGone(was_created ? this : nullptr);
  delete this;
}

void FilterImpl::AcquireControl() {
  PVOID self = KeGetCurrentThread();
  {
    std::lock_guard<std::mutex> lock(control_owner_mutex_);
    // The owning thread only deepens its hold, so a handler running under control may acquire it
    // again without deadlocking.
    if (control_owner_ == self) {
      ++control_depth_;
      return;
    }
  }
  KeWaitForSingleObject(&control_, Executive, KernelMode, FALSE, nullptr);
  std::lock_guard<std::mutex> lock(control_owner_mutex_);
  control_owner_ = self;
  control_depth_ = 1;
}

void FilterImpl::ReleaseControl() {
  {
    std::lock_guard<std::mutex> lock(control_owner_mutex_);
    // Example: acquired twice by one thread, the first release leaves depth 1 and returns; only
    // the second clears the owner and signals the event.
    if (--control_depth_ > 0) return;
    control_owner_ = nullptr;
  }
  KeSetEvent(&control_, 0, FALSE);
}

NTSTATUS FilterImpl::CreatePin(const door::Bytes& connect_and_format, PinImpl** created) {
  *created = nullptr;
  if (connect_and_format.size() < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return STATUS_INVALID_BUFFER_SIZE;
  KSPIN_CONNECT connect;
  std::memcpy(&connect, connect_and_format.data(), sizeof connect);
  door::Bytes format(connect_and_format.begin() + sizeof(KSPIN_CONNECT), connect_and_format.end());
  ULONG format_size;
  // A format opens with its own FormatSize field, read here before the format is trusted.
  std::memcpy(&format_size, format.data(), sizeof format_size);
  if (format_size < sizeof(KSDATAFORMAT) || format_size > format.size()) return STATUS_INVALID_BUFFER_SIZE;
  // Trailing bytes beyond FormatSize are dropped; example: 120 bytes after the connect with
  // FormatSize 88 keeps 88, while FormatSize 130 is refused above.
  format.resize(format_size);

  AcquireControl();
  const KSFILTER_DESCRIPTOR* descriptor = ks()->Descriptor;
  NTSTATUS status = STATUS_SUCCESS;
  if (connect.PinId >= descriptor->PinDescriptorsCount) {
    status = STATUS_INVALID_PARAMETER;
  } else if (connect.PinToHandle != nullptr) {
    status = STATUS_INVALID_PARAMETER;  // no pin-to-pin connections on this machine
  } else {
    const KSPIN_DESCRIPTOR_EX& pin = *reinterpret_cast<const KSPIN_DESCRIPTOR_EX*>(
        reinterpret_cast<const char*>(descriptor->PinDescriptors) +
        static_cast<std::size_t>(connect.PinId) * descriptor->PinDescriptorSize);
    KSPIN_COMMUNICATION communication = pin.PinDescriptor.Communication;
    if (communication == KSPIN_COMMUNICATION_NONE || communication == KSPIN_COMMUNICATION_BRIDGE) {
      status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (PinCount(connect.PinId) >= pin.InstancesPossible) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  PinImpl* pin = nullptr;
  if (NT_SUCCESS(status)) {
    pin = new PinImpl(this, connect.PinId, connect, std::move(format));
    {
      std::lock_guard<std::mutex> lock(pins_mutex_);
      if (pins_.size() <= connect.PinId) pins_.resize(connect.PinId + 1);
      // The pin is listed before its checks and Create run, so it already counts in PinCount and
      // sibling walks while they execute.
      pins_[connect.PinId].push_back(pin);
    }
    status = pin->CheckConnection();
    if (NT_SUCCESS(status)) status = pin->MatchFormat(nullptr);
    if (NT_SUCCESS(status)) status = pin->Create();
    // Any failed step removes the pin from its list again and discards it without a Close.
    if (!NT_SUCCESS(status)) {
      RemovePin(pin);
      pin->DiscardUncreated();
      pin = nullptr;
    }
  }
  ReleaseControl();
  *created = pin;
  return status;
}

void FilterImpl::RemovePin(PinImpl* pin) {
  std::lock_guard<std::mutex> lock(pins_mutex_);
  // Searches every id's list, since the pin's id is not passed.
  for (auto& list : pins_) list.erase(std::remove(list.begin(), list.end(), pin), list.end());
}

ULONG FilterImpl::PinCount(ULONG pin_id) {
  std::lock_guard<std::mutex> lock(pins_mutex_);
  return pin_id < pins_.size() ? static_cast<ULONG>(pins_[pin_id].size()) : 0;
}

PinImpl* FilterImpl::FirstPin(ULONG pin_id) {
  std::lock_guard<std::mutex> lock(pins_mutex_);
  return pin_id < pins_.size() && !pins_[pin_id].empty() ? pins_[pin_id].front() : nullptr;
}

// Returns the following pin within the same pin id's list, or nullptr at that list's end or for an
// unknown pin.
PinImpl* FilterImpl::NextPin(PinImpl* pin) {
  std::lock_guard<std::mutex> lock(pins_mutex_);
  for (auto& list : pins_) {
    auto it = std::find(list.begin(), list.end(), pin);
    if (it != list.end()) return ++it == list.end() ? nullptr : *it;
  }
  return nullptr;
}

// Returns only pins whose reference could still be taken; each returned pin carries one extra
// reference for the caller to release.
std::vector<PinImpl*> FilterImpl::ReferencePins() {
  std::lock_guard<std::mutex> lock(pins_mutex_);
  std::vector<PinImpl*> pins;
  for (auto& list : pins_) {
    for (PinImpl* pin : list) {
      if (pin->TryReference()) pins.push_back(pin);
    }
  }
  return pins;
}

}  // namespace ksim::ks

using ksim::ks::FilterOf;

// PinOf and FilterOf take the API name, used when the handle does not match.
PKSFILTER KsPinGetParentFilter(PKSPIN Pin) { return ksim::ks::PinOf(Pin, "KsPinGetParentFilter")->filter()->ks(); }

ULONG KsFilterGetChildPinCount(PKSFILTER Filter, ULONG PinId) {
  return FilterOf(Filter, "KsFilterGetChildPinCount")->PinCount(PinId);
}

PKSPIN KsFilterGetFirstChildPin(PKSFILTER Filter, ULONG PinId) {
  ksim::ks::PinImpl* pin = FilterOf(Filter, "KsFilterGetFirstChildPin")->FirstPin(PinId);
  return pin != nullptr ? pin->ks() : nullptr;
}

PKSPIN KsPinGetNextSiblingPin(PKSPIN Pin) {
  ksim::ks::PinImpl* pin = ksim::ks::PinOf(Pin, "KsPinGetNextSiblingPin");
  ksim::ks::PinImpl* next = pin->filter()->NextPin(pin);
  return next != nullptr ? next->ks() : nullptr;
}

void KsFilterAcquireControl(PKSFILTER Filter) { FilterOf(Filter, "KsFilterAcquireControl")->AcquireControl(); }
void KsFilterReleaseControl(PKSFILTER Filter) { FilterOf(Filter, "KsFilterReleaseControl")->ReleaseControl(); }
