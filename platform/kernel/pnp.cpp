/*
 * Plays the Plug and Play manager's part for one loaded driver. LoadDriver calls the driver's
 * entry routine with a service registry path. Enumerate creates a physical device object, owned by
 * a built-in bus driver, for a PCI slot and calls AddDevice; the other PnpManager methods send PnP
 * and power IRPs to the top of that device's stack. Every request to a node first waits on the
 * node's serialise event, so only one runs per device at a time. BuildResourceList turns a slot's
 * BARs and interrupt into the raw and translated lists a start carries.
 */
#include "platform/kernel/pnp.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/kernel/bugcheck.h"
#include "sim/machine.h"

namespace ksim {

namespace {

std::mutex g_nodes_mutex;
// Filled by Enumerate and read by IoGetDeviceProperty, which may run inside AddDevice before the
// node has been stored in nodes_.
std::map<PDEVICE_OBJECT, const DeviceNode*> g_nodes_by_pdo;

// The PCI bus driver's side of each physical device: it accepts every request sent down to it.
NTSTATUS BusDispatch(PDEVICE_OBJECT, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  return STATUS_SUCCESS;
}

// Built once, on first use. Every major function is routed to BusDispatch, so any IRP passed down
// to a physical device succeeds.
DRIVER_OBJECT& BusDriver() {
  static DRIVER_OBJECT driver = [] {
    DRIVER_OBJECT d{};
    for (auto& dispatch : d.MajorFunction) dispatch = &BusDispatch;
    return d;
  }();
  return driver;
}

// Follows AttachedDevice up from the physical device; with no driver attached, the physical device
// is its own top.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT top = pdo;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  return top;
}

// Holds the node's serialise event for its lifetime. The event starts signalled and is a
// synchronization event, so the first wait passes and resets it, and later waits block until the
// destructor sets it again. A method holding one must not call another method that takes it on the
// same node.
class SerialisedRequest {
 public:
  explicit SerialisedRequest(DeviceNode* node) : node_(node) {
    KeWaitForSingleObject(&node_->serialise, Executive, KernelMode, FALSE, nullptr);
  }
  ~SerialisedRequest() { KeSetEvent(&node_->serialise, 0, FALSE); }

 private:
  DeviceNode* node_;
};

}  // namespace

const DeviceNode* NodeOfPhysicalDevice(PDEVICE_OBJECT pdo) {
  std::lock_guard<std::mutex> lock(g_nodes_mutex);
  auto it = g_nodes_by_pdo.find(pdo);
  return it == g_nodes_by_pdo.end() ? nullptr : it->second;
}

std::vector<std::uint8_t> BuildResourceList(const sim::PciSlot& slot, const ResourceSelection& selection,
                                            bool translated) {
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> parts;
  if (selection.port) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR port{};
    port.Type = CmResourceTypePort;
    port.ShareDisposition = CmResourceShareDeviceExclusive;
    port.Flags = CM_RESOURCE_PORT_IO;
    port.u.Port.Start.QuadPart = 0xD000;
    port.u.Port.Length = 0x100;
    parts.push_back(port);
  }
  if (selection.memory) {
    // Makes one window per BAR from BAR 0 onward and falls back to BAR 0 when the slot has fewer
    // BARs. For example, two extra windows with two BARs give BAR 0, BAR 1, BAR 0. The slot must
    // have at least one BAR.
    int windows = 1 + selection.extra_memory_windows;
    for (int i = 0; i < windows; ++i) {
      CM_PARTIAL_RESOURCE_DESCRIPTOR memory{};
      memory.Type = CmResourceTypeMemory;
      memory.ShareDisposition = CmResourceShareDeviceExclusive;
      memory.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
      std::size_t bar = static_cast<std::size_t>(i) < slot.bars.size() ? static_cast<std::size_t>(i) : 0;
      memory.u.Memory.Start.QuadPart = static_cast<LONGLONG>(slot.bars[bar].first);
      memory.u.Memory.Length = static_cast<ULONG>(slot.bars[bar].second);
      parts.push_back(memory);
    }
  }
  if (selection.interrupt) {
    CM_PARTIAL_RESOURCE_DESCRIPTOR interrupt{};
    interrupt.Type = CmResourceTypeInterrupt;
    interrupt.ShareDisposition = selection.shared ? CmResourceShareShared : CmResourceShareDeviceExclusive;
    interrupt.Flags = selection.latched ? CM_RESOURCE_INTERRUPT_LATCHED : CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
    // Raw lists use the slot's level as both level and vector. Translated lists add four to the
    // level and use the slot's vector, so level 5 gives raw level 5, vector 5, and translated
    // level 9.
    interrupt.u.Interrupt.Level = static_cast<USHORT>(translated ? slot.interrupt_level + 4 : slot.interrupt_level);
    interrupt.u.Interrupt.Vector = translated ? slot.interrupt_vector : slot.interrupt_level;
    // Only bit 0 of the affinity mask is set, so the interrupt targets the first processor.
    interrupt.u.Interrupt.Affinity = 1;
    parts.push_back(interrupt);
  }
  // The size is the headers up to the first partial descriptor plus one descriptor per part. Room
  // for one descriptor is kept even when nothing was selected; Count still reports zero in that
  // case.
  std::size_t size = offsetof(CM_RESOURCE_LIST, List) + offsetof(CM_FULL_RESOURCE_DESCRIPTOR, PartialResourceList) +
                     offsetof(CM_PARTIAL_RESOURCE_LIST, PartialDescriptors) +
                     sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) * (parts.empty() ? 1 : parts.size());
  // Zero-filled, so fields not set below, such as an unused descriptor slot, read as 0.
  std::vector<std::uint8_t> bytes(size, 0);
  auto* list = reinterpret_cast<CM_RESOURCE_LIST*>(bytes.data());
  list->Count = 1;
  list->List[0].InterfaceType = PCIBus;
  list->List[0].BusNumber = slot.bus;
  list->List[0].PartialResourceList.Version = 1;
  list->List[0].PartialResourceList.Revision = 1;
  list->List[0].PartialResourceList.Count = static_cast<ULONG>(parts.size());
  if (!parts.empty()) {
    std::memcpy(list->List[0].PartialResourceList.PartialDescriptors, parts.data(),
                parts.size() * sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR));
  }
  return bytes;
}

PnpManager::PnpManager() = default;

// Removes every live device first, while the driver is still loaded to handle the remove. It then
// unloads the driver, and only after that deletes the physical devices and their map entries.
PnpManager::~PnpManager() {
  for (auto& node : nodes_) {
    if (node->state != DeviceNode::State::kRemoved) Remove(node.get());
  }
  UnloadDriver();
  std::lock_guard<std::mutex> lock(g_nodes_mutex);
  for (auto& node : nodes_) {
    // Nodes whose device creation failed have no physical device to delete.
    if (node->pdo == nullptr) continue;
    g_nodes_by_pdo.erase(node->pdo);
    IoDeleteDevice(node->pdo);
  }
}

NTSTATUS PnpManager::LoadDriver(PDRIVER_INITIALIZE entry, const std::u16string& service_name) {
  driver_ = new DRIVER_OBJECT{};
  extension_ = new DRIVER_EXTENSION{};
  driver_->Type = 4;
  driver_->Size = sizeof(DRIVER_OBJECT);
  driver_->DriverExtension = extension_;
  extension_->DriverObject = driver_;
  // The UNICODE_STRING points into registry_path_, so it stays valid as long as the manager does.
  // Length counts bytes, two per character, with no terminator.
  registry_path_ = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + service_name;
  registry_path_string_.Buffer = registry_path_.data();
  registry_path_string_.Length = static_cast<USHORT>(registry_path_.size() * sizeof(WCHAR));
  registry_path_string_.MaximumLength = registry_path_string_.Length;
  NTSTATUS status = entry(driver_, &registry_path_string_);
  // On failure both objects are freed and driver_ is null again, so Enumerate then skips AddDevice
  // and UnloadDriver does nothing.
  if (!NT_SUCCESS(status)) {
    delete extension_;
    delete driver_;
    extension_ = nullptr;
    driver_ = nullptr;
  }
  return status;
}

void PnpManager::UnloadDriver() {
  if (driver_ == nullptr) return;
  // The unload routine runs before the objects it receives are freed.
  if (driver_->DriverUnload != nullptr) driver_->DriverUnload(driver_);
  delete extension_;
  delete driver_;
  extension_ = nullptr;
  driver_ = nullptr;
}

DeviceNode* PnpManager::Enumerate(const sim::PciSlot& slot, NTSTATUS* status) {
  auto node = std::make_unique<DeviceNode>();
  node->slot = slot;
  node->bus_number = slot.bus;
  node->device_number = slot.device;
  // The node's index in nodes_, so the first device enumerated is instance 0.
  node->instance = static_cast<std::uint32_t>(nodes_.size());
  node->driver = driver_;
  KeInitializeEvent(&node->serialise, SynchronizationEvent, TRUE);
  NTSTATUS result = IoCreateDevice(&BusDriver(), 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &node->pdo);
  if (NT_SUCCESS(result)) {
    // Links the physical device back to its node. The global map is filled before AddDevice so
    // that property queries already work inside it.
    node->pdo->DeviceInternal = node.get();
    {
      std::lock_guard<std::mutex> lock(g_nodes_mutex);
      g_nodes_by_pdo[node->pdo] = node.get();
    }
    // Without a loaded driver or an AddDevice routine, the node stays in kAdded with a physical
    // device and nothing attached above it.
    if (driver_ != nullptr && extension_->AddDevice != nullptr) {
      SerialisedRequest serial(node.get());
      result = extension_->AddDevice(driver_, node->pdo);
    }
  } else {
    node->state = DeviceNode::State::kRemoved;  // no physical device: nothing to start or remove
  }
  if (status != nullptr) *status = result;
  // Nodes are kept even when device creation or AddDevice failed. The returned pointer stays valid
  // because nodes_ owns each node through a unique_ptr.
  nodes_.push_back(std::move(node));
  return nodes_.back().get();
}

NTSTATUS PnpManager::Send(DeviceNode* node, UCHAR major, UCHAR minor, void (*fill)(IO_STACK_LOCATION&, void*),
                          void* arg) {
  if (node->pdo == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  PDEVICE_OBJECT top = TopOfStack(node->pdo);
  // The IRP gets as many stack locations as the top device asks for, capped at kMaxIrpStack.
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(top->StackSize < kMaxIrpStack ? top->StackSize : kMaxIrpStack), FALSE);
  // A request that no driver handles keeps STATUS_NOT_SUPPORTED, which Stop and QueryRemove treat
  // as no objection.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  // Parameters go into the next location, which is the one the top driver reads once IoCallDriver
  // hands it the IRP.
  IO_STACK_LOCATION& stack = *IoGetNextIrpStackLocation(irp);
  stack.MajorFunction = major;
  stack.MinorFunction = minor;
  if (fill != nullptr) fill(stack, arg);
  NTSTATUS status = IoCallDriver(top, irp);
  // A pending result is replaced by the status the IRP holds when IoCallDriver returns.
  if (status == STATUS_PENDING) status = irp->IoStatus.Status;
  IoFreeIrp(irp);
  return status;
}

NTSTATUS PnpManager::Start(DeviceNode* node, const ResourceSelection& selection) {
  std::vector<std::uint8_t> raw = BuildResourceList(node->slot, selection, false);
  std::vector<std::uint8_t> translated = BuildResourceList(node->slot, selection, true);
  // The lambdas capture nothing, so they convert to the plain function pointer Send takes; their
  // data travels through arg. The raw and translated vectors must live until Send returns.
  struct Lists {
    CM_RESOURCE_LIST* raw;
    CM_RESOURCE_LIST* translated;
  } lists{reinterpret_cast<CM_RESOURCE_LIST*>(raw.data()), reinterpret_cast<CM_RESOURCE_LIST*>(translated.data())};
  NTSTATUS status;
  {
    SerialisedRequest serial(node);
    status = Send(node, IRP_MJ_PNP, IRP_MN_START_DEVICE,
                  [](IO_STACK_LOCATION& s, void* a) {
                    auto* l = static_cast<Lists*>(a);
                    s.Parameters.StartDevice.AllocatedResources = l->raw;
                    s.Parameters.StartDevice.AllocatedResourcesTranslated = l->translated;
                  },
                  &lists);
  }
  // The serialise scope has already closed here, because Remove waits on the same event.
  if (NT_SUCCESS(status)) {
    node->state = DeviceNode::State::kStarted;
  } else {
    Remove(node);  // after a failed start Plug and Play removes the device; it never stops it
  }
  return status;
}

NTSTATUS PnpManager::Stop(DeviceNode* node) {
  SerialisedRequest serial(node);
  NTSTATUS status = Send(node, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE, nullptr, nullptr);
  // A refusal sends cancel-stop and leaves the state unchanged. No handler at all
  // (STATUS_NOT_SUPPORTED) counts as consent.
  if (!NT_SUCCESS(status) && status != STATUS_NOT_SUPPORTED) {
    Send(node, IRP_MJ_PNP, IRP_MN_CANCEL_STOP_DEVICE, nullptr, nullptr);
    return status;
  }
  status = Send(node, IRP_MJ_PNP, IRP_MN_STOP_DEVICE, nullptr, nullptr);
  // The node is marked stopped whatever the stop request returned.
  node->state = DeviceNode::State::kStopped;
  return status;
}

NTSTATUS PnpManager::Remove(DeviceNode* node) {
  if (node->state == DeviceNode::State::kRemoved) return STATUS_SUCCESS;
  SerialisedRequest serial(node);
  NTSTATUS status = STATUS_SUCCESS;
  // The remove is sent only when a driver's device sits above the physical device; otherwise the
  // node is only marked removed.
  if (node->pdo != nullptr && TopOfStack(node->pdo) != node->pdo) status = Send(node, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE, nullptr, nullptr);
  node->state = DeviceNode::State::kRemoved;
  return status;
}

NTSTATUS PnpManager::QueryRemove(DeviceNode* node) {
  if (node->state == DeviceNode::State::kRemoved) return STATUS_DEVICE_NOT_CONNECTED;
  SerialisedRequest serial(node);
  NTSTATUS status = Send(node, IRP_MJ_PNP, IRP_MN_QUERY_REMOVE_DEVICE, nullptr, nullptr);
  if (!NT_SUCCESS(status) && status != STATUS_NOT_SUPPORTED) {
    Send(node, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr, nullptr);
    return status;
  }
  // The state before the first query is kept, so a repeated query does not overwrite it with
  // kRemovePending. For example, started, queried twice, then cancelled returns to started.
  if (node->state != DeviceNode::State::kRemovePending) node->before_remove_query = node->state;
  node->state = DeviceNode::State::kRemovePending;
  return STATUS_SUCCESS;
}

NTSTATUS PnpManager::CancelRemove(DeviceNode* node) {
  if (node->state == DeviceNode::State::kRemoved) return STATUS_DEVICE_NOT_CONNECTED;
  SerialisedRequest serial(node);
  NTSTATUS status = Send(node, IRP_MJ_PNP, IRP_MN_CANCEL_REMOVE_DEVICE, nullptr, nullptr);
  // Cancel is sent even when no query is pending; the state changes only when one was pending.
  if (node->state == DeviceNode::State::kRemovePending) node->state = node->before_remove_query;
  return status;
}

NTSTATUS PnpManager::SurpriseRemove(DeviceNode* node) {
  sim::Machine* machine = sim::Machine::CurrentOrNull();
  // The function is unplugged from the machine's PCI bus before the IRP goes out, so the driver
  // handles the removal with the hardware already gone.
  if (machine != nullptr && node->slot.function != nullptr) machine->pci().Unplug(*node->slot.function);
  SerialisedRequest serial(node);
  NTSTATUS status = Send(node, IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL, nullptr, nullptr);
  node->state = DeviceNode::State::kSurpriseRemoved;
  return status;
}

NTSTATUS PnpManager::SetPower(DeviceNode* node, DEVICE_POWER_STATE state) {
  SerialisedRequest serial(node);
  // state is a by-value parameter, so its address stays valid for the whole Send.
  return Send(node, IRP_MJ_POWER, IRP_MN_SET_POWER,
              [](IO_STACK_LOCATION& s, void* a) {
                s.Parameters.Power.Type = DevicePowerState;
                s.Parameters.Power.State.DeviceState = *static_cast<DEVICE_POWER_STATE*>(a);
              },
              &state);
}

NTSTATUS PnpManager::QueryCapabilities(DeviceNode* node, DEVICE_CAPABILITIES* capabilities) {
  *capabilities = DEVICE_CAPABILITIES{};
  capabilities->Size = sizeof(DEVICE_CAPABILITIES);
  capabilities->Version = 1;
  // Puts the device number in the upper 16 bits and leaves the lower 16 bits zero, the same
  // encoding IoGetDeviceProperty reports; device 3 gives 0x30000.
  capabilities->Address = node->device_number << 16;
  SerialisedRequest serial(node);
  return Send(node, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES,
              [](IO_STACK_LOCATION& s, void* a) {
                s.Parameters.DeviceCapabilities.Capabilities = static_cast<DEVICE_CAPABILITIES*>(a);
              },
              capabilities);
}

}  // namespace ksim

// The bus facts of a device come from the PnP manager's node of it.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT DeviceObject, DEVICE_REGISTRY_PROPERTY DeviceProperty,
                             ULONG BufferLength, PVOID PropertyBuffer, PULONG ResultLength) {
  const ksim::DeviceNode* node = ksim::NodeOfPhysicalDevice(DeviceObject);
  // Only physical devices created by Enumerate are known; any other device object, including a
  // driver's own, is refused.
  if (node == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  ULONG value = 0;
  switch (DeviceProperty) {
    case DevicePropertyBusNumber: value = node->bus_number; break;
    case DevicePropertyAddress: value = node->device_number << 16; break;
    case DevicePropertyLegacyBusType: value = PCIBus; break;
    default: return STATUS_INVALID_PARAMETER;
  }
  // The needed size is reported before the buffer check, so a caller with no buffer still learns
  // it. Unsupported properties have already returned before ResultLength is written.
  if (ResultLength != nullptr) *ResultLength = sizeof(ULONG);
  if (BufferLength < sizeof(ULONG) || PropertyBuffer == nullptr) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(PropertyBuffer, &value, sizeof value);
  return STATUS_SUCCESS;
}
