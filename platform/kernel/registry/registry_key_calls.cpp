// ZwOpenKey, ZwCreateKey and the path-based open that IoOpenDeviceRegistryKey uses.
#include <memory>
#include <string>

#include "platform/kernel/irql.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_arguments.h"
#include "platform/kernel/registry/registry_key_object.h"
#include "platform/kernel/registry/registry_names.h"

namespace ksim {

namespace {

// Every option bit ZwCreateKey recognises. Any other bit is rejected as invalid before the
// unsupported check, so an unknown bit gives STATUS_INVALID_PARAMETER rather than
// STATUS_NOT_SUPPORTED.
constexpr ULONG kKnownCreateOptions =
    REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK;

// What ResolveKeyName yields: the store the name lives in (the root key's store for a relative
// name) and the full absolute path.
struct ResolvedKeyName {
  std::shared_ptr<RegistryStore> store;
  std::u16string path;
};

// An absolute path that is not a valid key path is either malformed or outside the registry.
NTSTATUS CheckAbsolutePath(std::u16string_view path) {
  if (IsValidKeyPath(path)) return STATUS_SUCCESS;
  // Malformed here means empty, not starting with a backslash, holding an empty component or
  // ending in a separator. A well-formed path whose first component is not REGISTRY, such as
  // \Foo\Bar, counts as outside the registry.
  if (path.empty() || path.front() != u'\\' || path.find(u"\\\\") != std::u16string_view::npos ||
      path.back() == u'\\') {
    return STATUS_OBJECT_NAME_INVALID;
  }
  return STATUS_OBJECT_PATH_NOT_FOUND;
}

// The store and absolute path that object attributes name: an absolute name, or a name relative to
// the key of RootDirectory.
NTSTATUS ResolveKeyName(const OBJECT_ATTRIBUTES* attributes, ResolvedKeyName* resolved) {
  if (attributes == nullptr || attributes->Length != sizeof(OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
  std::u16string_view name;
  // The name is read unless it is null while a root is given. A null ObjectName with no root fails
  // in ViewUnicodeString as an invalid name. A null name with a root resolves to the root key
  // itself.
  if (attributes->ObjectName != nullptr || attributes->RootDirectory == nullptr) {
    if (NTSTATUS status = ViewUnicodeString(attributes->ObjectName, STATUS_OBJECT_NAME_INVALID, &name);
        !NT_SUCCESS(status)) {
      return status;
    }
  }
  if (attributes->RootDirectory != nullptr) {
    // The root's object reference lasts only for this block. The store is copied out as a shared
    // pointer, so it stays alive after the reference goes.
    ReferencedKey root(attributes->RootDirectory);
    if (!NT_SUCCESS(root.status())) return root.status();
    // A relative name must not start with a separator. For example, root \REGISTRY\MACHINE with
    // name SYSTEM gives \REGISTRY\MACHINE\SYSTEM.
    if (!name.empty() && name.front() == u'\\') return STATUS_OBJECT_NAME_INVALID;
    resolved->store = root.shared_store();
    resolved->path = root.path();
    if (!name.empty()) resolved->path.append(u"\\").append(name);
  } else {
    resolved->store = RegistryStore::Current();
    if (resolved->store == nullptr) return STATUS_DEVICE_NOT_READY;  // no store has been opened
    resolved->path = std::u16string(name);
  }
  // Both kinds of name end in the same check, so a relative name with an empty component, such as
  // A\\B, is refused here.
  return CheckAbsolutePath(resolved->path);
}

// Opens a handle on the key with its path in the case it was created with. CheckKeyPath reports a
// valid path that is not in the tree as kStatusKeyDeleted; here that becomes
// STATUS_OBJECT_NAME_NOT_FOUND.
NTSTATUS OpenExistingKey(const std::shared_ptr<RegistryStore>& store, std::u16string_view path, HANDLE* handle) {
  std::shared_ptr<const std::u16string> display;
  const NTSTATUS status = store->KeyDisplayPath(path, &display);
  if (status == kStatusKeyDeleted) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (!NT_SUCCESS(status)) return status;
  *handle = CreateRegistryKeyHandle(store, std::move(display));
  return STATUS_SUCCESS;
}

}  // namespace

// Tries a plain open first. Only when that fails is the path checked, so a bad path still gets its
// proper status. With create, the key and any missing ancestors are built before opening again.
NTSTATUS OpenRegistryKeyByPath(std::u16string_view path, HANDLE* handle, bool create) {
  RequireBelowDispatch("opening a registry key");
  if (handle == nullptr) return STATUS_INVALID_PARAMETER;
  *handle = nullptr;
  std::shared_ptr<RegistryStore> store = RegistryStore::Current();
  if (store == nullptr) return STATUS_DEVICE_NOT_READY;
  // A device's key is opened once per value a driver saves; it nearly always exists already.
  if (OpenExistingKey(store, path, handle) == STATUS_SUCCESS) return STATUS_SUCCESS;
  // An invalid path fails here even with create, before anything is journaled.
  if (NTSTATUS status = CheckAbsolutePath(path); !NT_SUCCESS(status)) return status;
  if (create) {
    if (NTSTATUS status = store->CreateKey(path, /*create_ancestors=*/true); !NT_SUCCESS(status)) return status;
  }
  // Without create, a valid but missing path ends here as STATUS_OBJECT_NAME_NOT_FOUND.
  return OpenExistingKey(store, path, handle);
}

}  // namespace ksim

// The desired access is ignored. *KeyHandle is cleared first, so every failure returns a null
// handle.
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes) {
  ksim::RequireBelowDispatch("ZwOpenKey");
  if (KeyHandle == nullptr) return STATUS_INVALID_PARAMETER;
  *KeyHandle = nullptr;
  ksim::ResolvedKeyName resolved;
  if (NTSTATUS status = ksim::ResolveKeyName(ObjectAttributes, &resolved); !NT_SUCCESS(status)) return status;
  return ksim::OpenExistingKey(resolved.store, resolved.path, KeyHandle);
}

NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK, POBJECT_ATTRIBUTES ObjectAttributes, ULONG, PUNICODE_STRING,
                     ULONG CreateOptions, PULONG Disposition) {
  ksim::RequireBelowDispatch("ZwCreateKey");
  if (KeyHandle == nullptr) return STATUS_INVALID_PARAMETER;
  *KeyHandle = nullptr;
  if ((CreateOptions & ~ksim::kKnownCreateOptions) != 0) return STATUS_INVALID_PARAMETER;
  // Volatile keys, links and backup opens have no use here; say so rather than half-honour them.
  if (CreateOptions != REG_OPTION_NON_VOLATILE) return STATUS_NOT_SUPPORTED;
  ksim::ResolvedKeyName resolved;
  if (NTSTATUS status = ksim::ResolveKeyName(ObjectAttributes, &resolved); !NT_SUCCESS(status)) return status;
  bool created = false;
  // CreateKey succeeds without writing when the key exists, leaving created false. Ancestors are
  // not created here, so a missing parent gives STATUS_OBJECT_NAME_NOT_FOUND.
  if (NTSTATUS status = resolved.store->CreateKey(resolved.path, /*create_ancestors=*/false, &created);
      !NT_SUCCESS(status)) {
    return status;
  }
  // If this open fails after the key was created, the key stays in the store and Disposition is
  // left unwritten.
  if (NTSTATUS status = ksim::OpenExistingKey(resolved.store, resolved.path, KeyHandle); !NT_SUCCESS(status)) {
    return status;
  }
  // Disposition is optional and is written only on full success.
  if (Disposition != nullptr) *Disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return STATUS_SUCCESS;
}
