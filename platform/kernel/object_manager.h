// Kernel objects behind handles: a handle table with referenced objects, as the object manager
// keeps them. Threads, registry keys and sections live here.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

// The pseudo-handle of the calling process.
#ifndef NtCurrentProcess
#define NtCurrentProcess() ((HANDLE)(LONG_PTR)-1)
#define ZwCurrentProcess() NtCurrentProcess()
#endif

namespace ksim {

enum class ObjectType { kThread, kRegistryKey, kSection, kProcess, kOther };

const char* ObjectTypeName(ObjectType type);

// Base of every object the table holds. Body() is the pointer the driver sees (for a thread the
// dispatcher object it can wait on).
class KernelObject {
 public:
  explicit KernelObject(ObjectType type) : type_(type) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectType type() const { return type_; }
  virtual void* Body() { return this; }

 private:
  friend void Reference(KernelObject* object);
  friend void Dereference(KernelObject* object);
  const ObjectType type_;
  std::atomic<long> references_{1};  // the creator's reference
};

void Reference(KernelObject* object);
// Destroys the object with the last reference.
void Dereference(KernelObject* object);

// Registers the object's body so that ObfDereferenceObject can find it; done by CreateHandle.
// Takes one reference for the handle.
HANDLE CreateHandle(KernelObject* object);
// A referenced object, or null when the handle is unknown or of another type.
KernelObject* ReferenceByHandle(HANDLE handle, ObjectType type, NTSTATUS* status);
// Closes a handle (drops its reference). STATUS_INVALID_HANDLE when unknown.
NTSTATUS CloseHandle(HANDLE handle);
// The object whose body this is, or null.
KernelObject* ObjectFromBody(void* body);
std::size_t OpenHandleCount();
std::string OpenHandleReport();

}  // namespace ksim

// The object-manager calls the driver makes.
using POBJECT_TYPE = void*;
extern POBJECT_TYPE* PsThreadType;
extern POBJECT_TYPE* MmSectionObjectType;
extern POBJECT_TYPE* PsProcessType;

struct OBJECT_HANDLE_INFORMATION {
  ULONG HandleAttributes;
  ACCESS_MASK GrantedAccess;
};

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,
                                   KPROCESSOR_MODE AccessMode, PVOID* Object,
                                   OBJECT_HANDLE_INFORMATION* HandleInformation);
LONG_PTR ObfReferenceObject(PVOID Object);
LONG_PTR ObfDereferenceObject(PVOID Object);
#define ObDereferenceObject(o) ObfDereferenceObject(o)
#define ObReferenceObject(o) ObfReferenceObject(o)
NTSTATUS ZwClose(HANDLE Handle);
