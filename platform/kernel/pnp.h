// The Plug and Play manager: loads a driver, enumerates PCI functions as physical devices,
// hands each start its raw and translated resources, and sends stop, remove, surprise removal,
// power and capability requests, serialised per device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/io.h"
#include "sim/pci_bus.h"

namespace ksim {

// Which resources a start receives (tests leave some out).
struct ResourceSelection {
  bool interrupt = true;
  bool memory = true;
  bool port = false;             // an I/O port range before the memory windows
  int extra_memory_windows = 0;  // further memory ranges after BAR 0
  bool latched = false;
  bool shared = true;
};

struct DeviceNode {
  enum class State { kAdded, kStarted, kStopped, kRemovePending, kRemoved, kSurpriseRemoved };
  PDEVICE_OBJECT pdo = nullptr;
  PDRIVER_OBJECT driver = nullptr;
  sim::PciSlot slot;
  std::uint32_t bus_number = 0;
  std::uint32_t device_number = 0;
  std::uint32_t instance = 0;  // the device's instance number (its driver key is 000N)
  State state = State::kAdded;
  State before_remove_query = State::kAdded;  // what a cancelled removal returns to
  KEVENT serialise{};          // one request at a time per device
};

const DeviceNode* NodeOfPhysicalDevice(PDEVICE_OBJECT pdo);

// Builds a CM_RESOURCE_LIST for a slot; translated lists carry the vector and level, raw lists
// the bus-relative values.
std::vector<std::uint8_t> BuildResourceList(const sim::PciSlot& slot, const ResourceSelection& selection,
                                            bool translated);

class PnpManager {
 public:
  PnpManager();
  ~PnpManager();
  PnpManager(const PnpManager&) = delete;
  PnpManager& operator=(const PnpManager&) = delete;

  NTSTATUS LoadDriver(PDRIVER_INITIALIZE entry, const std::u16string& service_name);
  PDRIVER_OBJECT driver() const { return driver_; }
  void UnloadDriver();

  // Creates the physical device object for a slot and calls the driver's AddDevice.
  DeviceNode* Enumerate(const sim::PciSlot& slot, NTSTATUS* status);
  // A start that fails is followed by a remove, as Plug and Play does.
  NTSTATUS Start(DeviceNode* node, const ResourceSelection& selection = {});
  NTSTATUS Stop(DeviceNode* node);
  NTSTATUS Remove(DeviceNode* node);
  // Asks the stack whether the device may be removed. A refusal is followed by a cancel-remove,
  // as Plug and Play sends one to every driver of the stack; the refusal's status is returned.
  NTSTATUS QueryRemove(DeviceNode* node);
  // Tells the stack that the removal it agreed to will not come.
  NTSTATUS CancelRemove(DeviceNode* node);
  NTSTATUS SurpriseRemove(DeviceNode* node);
  NTSTATUS SetPower(DeviceNode* node, DEVICE_POWER_STATE state);
  NTSTATUS QueryCapabilities(DeviceNode* node, DEVICE_CAPABILITIES* capabilities);

  const std::vector<std::unique_ptr<DeviceNode>>& nodes() const { return nodes_; }

 private:
  NTSTATUS Send(DeviceNode* node, UCHAR major, UCHAR minor, void (*fill)(IO_STACK_LOCATION&, void*), void* arg);

  DRIVER_OBJECT* driver_ = nullptr;
  DRIVER_EXTENSION* extension_ = nullptr;
  std::u16string registry_path_;
  UNICODE_STRING registry_path_string_{};
  std::vector<std::unique_ptr<DeviceNode>> nodes_;
};

}  // namespace ksim
