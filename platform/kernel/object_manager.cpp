/*
 * Keeps one process-wide table, behind one mutex, that maps handle values to reference-counted
 * kernel objects and maps object bodies back to their objects. CreateHandle issues a handle and
 * takes a reference for it. ReferenceByHandle and the Ob* entry points take further references,
 * which callers drop with Dereference or ObfDereferenceObject; CloseHandle drops the handle's own
 * reference. The last Dereference removes the body mapping and deletes the object. Object-type
 * pointers handed to the driver hold the ObjectType value plus one, so a null type pointer can
 * mean any type.
 */
#include "platform/kernel/object_manager.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <unordered_map>

namespace ksim {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, KernelObject*> handles;
  std::unordered_map<void*, std::pair<KernelObject*, long>> bodies;  // body -> (object, handles)
  std::uintptr_t next = 0x80000004;                                  // kernel handles look like this
};

Table& table() {
  static Table instance;
  return instance;
}

// Each type pointer is the enum value plus one: kSection (2) becomes 3. Adding one keeps kThread
// (0) from becoming the null that means any type.
POBJECT_TYPE g_thread_type = reinterpret_cast<POBJECT_TYPE>(static_cast<std::uintptr_t>(ObjectType::kThread) + 1);
POBJECT_TYPE g_section_type = reinterpret_cast<POBJECT_TYPE>(static_cast<std::uintptr_t>(ObjectType::kSection) + 1);
POBJECT_TYPE g_process_type = reinterpret_cast<POBJECT_TYPE>(static_cast<std::uintptr_t>(ObjectType::kProcess) + 1);

}  // namespace

const char* ObjectTypeName(ObjectType type) {
  switch (type) {
    case ObjectType::kThread: return "Thread";
    case ObjectType::kRegistryKey: return "Key";
    case ObjectType::kSection: return "Section";
    case ObjectType::kProcess: return "Process";
    case ObjectType::kOther: return "Object";
  }
  return "Object";
}

void Reference(KernelObject* object) { object->references_.fetch_add(1, std::memory_order_relaxed); }

void Dereference(KernelObject* object) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // body entry is erased under the lock before the delete, so ObjectFromBody stops finding the
  // object before it is destroyed.
  if (object->references_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    {
      std::lock_guard<std::mutex> lock(table().mutex);
      table().bodies.erase(object->Body());
    }
    delete object;
  }
}

HANDLE CreateHandle(KernelObject* object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // Values grow by four per handle and are not reused: the first is 0x80000004, the next
  // 0x80000008.
  std::uintptr_t value = t.next;
  t.next += 4;
  t.handles.emplace(value, object);
  // operator[] creates the body entry on the first handle to an object and counts each further
  // handle.
  auto& body = t.bodies[object->Body()];
  body.first = object;
  ++body.second;
  Reference(object);
  return reinterpret_cast<HANDLE>(value);
}

KernelObject* ReferenceByHandle(HANDLE handle, ObjectType type, NTSTATUS* status) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.handles.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.handles.end()) {
    if (status) *status = STATUS_INVALID_HANDLE;
    return nullptr;
  }
  // A type mismatch is reported only for a known handle; an unknown handle has already failed with
  // STATUS_INVALID_HANDLE.
  if (it->second->type() != type) {
    if (status) *status = STATUS_OBJECT_TYPE_MISMATCH;
    return nullptr;
  }
  // Taken under the lock. While the entry is in the table, the handle's own reference keeps the
  // object alive, and CloseHandle can only erase the entry under this same lock.
  Reference(it->second);
  if (status) *status = STATUS_SUCCESS;
  return it->second;
}

NTSTATUS CloseHandle(HANDLE handle) {
  KernelObject* object = nullptr;
  {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.handles.end()) return STATUS_INVALID_HANDLE;
    object = it->second;
    t.handles.erase(it);
  }
  // Called after the lock is released, because Dereference locks the same non-recursive mutex when
  // it destroys the object.
  Dereference(object);
  return STATUS_SUCCESS;
}

KernelObject* ObjectFromBody(void* body) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.bodies.find(body);
  return it == t.bodies.end() ? nullptr : it->second.first;
}

std::size_t OpenHandleCount() {
  std::lock_guard<std::mutex> lock(table().mutex);
  return table().handles.size();
}

std::string OpenHandleReport() {
  std::lock_guard<std::mutex> lock(table().mutex);
  std::ostringstream out;
  // The unordered map has no fixed iteration order, so the report lines come in no set order.
  for (auto& [value, object] : table().handles) {
    out << "handle 0x" << std::hex << value << std::dec << ": " << ObjectTypeName(object->type()) << "\n";
  }
  return out.str();
}

}  // namespace ksim

POBJECT_TYPE* PsThreadType = &ksim::g_thread_type;
POBJECT_TYPE* MmSectionObjectType = &ksim::g_section_type;
POBJECT_TYPE* PsProcessType = &ksim::g_process_type;

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE ObjectType, KPROCESSOR_MODE,
                                   PVOID* Object, OBJECT_HANDLE_INFORMATION* HandleInformation) {
  if (Object == nullptr) return STATUS_INVALID_PARAMETER;
  *Object = nullptr;
  ksim::ObjectType type = ksim::ObjectType::kOther;
  if (ObjectType != nullptr) {
    type = static_cast<ksim::ObjectType>(reinterpret_cast<std::uintptr_t>(ObjectType) - 1);
  }
  NTSTATUS status = STATUS_SUCCESS;
  ksim::KernelObject* object = nullptr;
  // With no type given, the types are tried in turn. A mismatch moves on to the next type, while
  // an unknown handle stops the loop at once because no type would match it.
  if (ObjectType == nullptr) {
    // Any type: look the handle up whatever it holds.
    for (auto candidate : {ksim::ObjectType::kThread, ksim::ObjectType::kSection, ksim::ObjectType::kRegistryKey,
                           ksim::ObjectType::kProcess, ksim::ObjectType::kOther}) {
      object = ksim::ReferenceByHandle(Handle, candidate, &status);
      if (object != nullptr || status == STATUS_INVALID_HANDLE) break;
    }
  } else {
    object = ksim::ReferenceByHandle(Handle, type, &status);
  }
  if (object == nullptr) return status;
  *Object = object->Body();
  // Every successful lookup reports the same handle information, whatever access was asked for.
  if (HandleInformation) *HandleInformation = {0, 0x1F03FF};
  return STATUS_SUCCESS;
}

LONG_PTR ObfReferenceObject(PVOID Object) {
  // A body that was not registered through CreateHandle is not found, and the reference count is
  // left unchanged.
  ksim::KernelObject* object = ksim::ObjectFromBody(Object);
  if (object != nullptr) ksim::Reference(object);
  return 1;
}

LONG_PTR ObfDereferenceObject(PVOID Object) {
  ksim::KernelObject* object = ksim::ObjectFromBody(Object);
  if (object != nullptr) ksim::Dereference(object);
  return 0;
}

NTSTATUS ZwClose(HANDLE Handle) { return ksim::CloseHandle(Handle); }
