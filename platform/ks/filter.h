// A filter: an open instance of a filter factory, with its pins and its control mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/door/door_request.h"
#include "platform/ks/object_bag.h"
#include "platform/ks/object_header.h"

namespace ksim::ks {

class FilterImpl {
 public:
  explicit FilterImpl(FilterFactoryImpl* factory);
  FilterImpl(const FilterImpl&) = delete;
  FilterImpl& operator=(const FilterImpl&) = delete;

  PKSFILTER ks() { return &embedded_.object; }
  FILE_OBJECT* file() { return &file_; }
  FilterFactoryImpl* factory() const { return factory_; }
  DeviceImpl* device() const;

  // Runs the descriptor's Create; on failure the caller releases the filter without a Close.
  NTSTATUS Create();

  // The handle and every pin hold a reference; the last one closes the filter.
  void Reference();
  bool TryReference();
  void Release();

  // The control mutex serialises pin creation, state changes and property handlers; like the
  // kernel mutex it stands for, its owner may take it again.
  void AcquireControl();
  void ReleaseControl();

  // Pin creation from KSPIN_CONNECT followed by the format (control mutex taken here).
  NTSTATUS CreatePin(const door::Bytes& connect_and_format, PinImpl** pin);
  void RemovePin(PinImpl* pin);
  ULONG PinCount(ULONG pin_id);
  PinImpl* FirstPin(ULONG pin_id);
  PinImpl* NextPin(PinImpl* pin);
  std::vector<PinImpl*> ReferencePins();

 private:
  ~FilterImpl();
  void Destroy();

  Embedded<KSFILTER> embedded_;
  ObjectBag bag_;
  FILE_OBJECT file_{};
  FilterFactoryImpl* factory_;
  std::atomic<long> references_{1};
  bool created_ = false;
  KEVENT control_;
  std::mutex control_owner_mutex_;
  PVOID control_owner_ = nullptr;
  int control_depth_ = 0;

  std::mutex pins_mutex_;
  std::vector<std::vector<PinImpl*>> pins_;
};

}  // namespace ksim::ks
