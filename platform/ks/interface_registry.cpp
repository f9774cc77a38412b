/*
 * A process-wide table of device interfaces, kept as slots with a unique id and the machine that
 * registered them. Each lookup sees only the calling machine's slots, so several machines share
 * one table without seeing each other's. Factories register and toggle their entries by id;
 * pin-less registrations replace by path. Applications enumerate enabled entries of a category,
 * and BeginOpen resolves a path to a factory while the table lock is held.
 */
#include "platform/ks/interface_registry.h"

#include <algorithm>

#include "platform/ks/device.h"
#include "platform/ks/guid_text.h"
#include "sim/machine.h"

namespace ksim::ks {

namespace {
const void* CurrentMachine() { return sim::Machine::CurrentOrNull(); }
}  // namespace

InterfaceRegistry& InterfaceRegistry::Instance() {
  static InterfaceRegistry registry;
  return registry;
}

std::uint64_t InterfaceRegistry::Register(InterfaceEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids start at 1, only grow and are never reused, so an id that was removed matches nothing
  // later.
  std::uint64_t id = next_id_++;
  slots_.push_back(Slot{id, CurrentMachine(), std::move(entry)});
  return id;
}

std::uint64_t InterfaceRegistry::RegisterOrReplace(InterfaceEntry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& slot : slots_) {
    // Paths compare without regard to ASCII case, and only within the current machine.
    if (slot.machine == CurrentMachine() && EqualsIgnoringCase(slot.entry.path, entry.path)) {
      slot.entry = std::move(entry);
      return slot.id;
    }
  }
  std::uint64_t id = next_id_++;
  slots_.push_back(Slot{id, CurrentMachine(), std::move(entry)});
  return id;
}

void InterfaceRegistry::SetEnabled(std::uint64_t id, bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Slot& slot : slots_) {
    // An unknown id changes nothing.
    if (slot.id == id) slot.entry.enabled = enabled;
  }
}

void InterfaceRegistry::Unregister(std::uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [id](const Slot& s) { return s.id == id; }),
               slots_.end());
}

std::vector<door::InterfaceRecord> InterfaceRegistry::Enumerate(const GUID& category) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<door::InterfaceRecord> records;
  for (const Slot& slot : slots_) {
    // Disabled entries are hidden from enumeration but stay registered, and can come back through
    // SetEnabled.
    if (slot.machine != CurrentMachine() || !slot.entry.enabled || !(slot.entry.category == category)) continue;
    records.push_back(door::InterfaceRecord{slot.entry.path, slot.entry.category, slot.entry.reference,
                                            slot.entry.pin_directions, slot.entry.mediums});
  }
  return records;
}

NTSTATUS InterfaceRegistry::BeginOpen(const std::u16string& path, FilterFactoryImpl** factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Slot& slot : slots_) {
    // The first slot with a matching path decides the result; a disabled one gives
    // STATUS_DEVICE_NOT_READY.
    if (slot.machine != CurrentMachine() || !EqualsIgnoringCase(slot.entry.path, path)) continue;
    if (!slot.entry.enabled) return STATUS_DEVICE_NOT_READY;
    if (slot.entry.factory == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;  // nothing to open behind it
    // Runs while the registry mutex is still held, so the device's BeginOpen must not call back
    // into the registry.
    NTSTATUS status = slot.entry.device->BeginOpen();
    if (NT_SUCCESS(status)) *factory = slot.entry.factory;
    return status;
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

}  // namespace ksim::ks
