// Device interfaces of the machine: what filter factories and pin-less registrations publish per
// category, and what applications enumerate and open.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ks/door/door_request.h"

namespace ksim::ks {

class DeviceImpl;
class FilterFactoryImpl;

struct InterfaceEntry {
  GUID category{};
  std::u16string reference;
  std::u16string path;
  DeviceImpl* device = nullptr;
  FilterFactoryImpl* factory = nullptr;  // none for a pin-less registration
  bool enabled = true;
  std::vector<BOOL> pin_directions;
  std::vector<KSPIN_MEDIUM> mediums;
};

class InterfaceRegistry {
 public:
  static InterfaceRegistry& Instance();

  std::uint64_t Register(InterfaceEntry entry);
  void SetEnabled(std::uint64_t id, bool enabled);
  void Unregister(std::uint64_t id);
  // Replaces an earlier registration of the same path, as re-registering an interface does.
  std::uint64_t RegisterOrReplace(InterfaceEntry entry);

  std::vector<door::InterfaceRecord> Enumerate(const GUID& category);
  // Finds the enabled interface of a path and begins an open on its factory's device.
  NTSTATUS BeginOpen(const std::u16string& path, FilterFactoryImpl** factory);

 private:
  struct Slot {
    std::uint64_t id;
    const void* machine;
    InterfaceEntry entry;
  };
  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::uint64_t next_id_ = 1;
};

}  // namespace ksim::ks
