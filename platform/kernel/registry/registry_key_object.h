// The kernel object behind a registry key handle: which store and which key.
#pragma once

#include <memory>
#include <string>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/registry/registry_store.h"

namespace ksim {

class RegistryKeyObject final : public KernelObject {
 public:
  RegistryKeyObject(const std::shared_ptr<RegistryStore>& store, std::shared_ptr<const std::u16string> path)
      : KernelObject(ObjectType::kRegistryKey), store_(store), path_(std::move(path)) {}

  // Null once the store the key was opened on has been closed.
  std::shared_ptr<RegistryStore> store() const { return store_.lock(); }
  const std::u16string& path() const { return *path_; }

 private:
  std::weak_ptr<RegistryStore> store_;
  std::shared_ptr<const std::u16string> path_;  // the key's path as created, never changed
};

// A new handle to a new key object.
HANDLE CreateRegistryKeyHandle(const std::shared_ptr<RegistryStore>& store, std::shared_ptr<const std::u16string> path);

// The key object of a handle, referenced for the length of one call, with its store.
class ReferencedKey {
 public:
  explicit ReferencedKey(HANDLE handle);
  ~ReferencedKey();
  ReferencedKey(const ReferencedKey&) = delete;
  ReferencedKey& operator=(const ReferencedKey&) = delete;

  // STATUS_INVALID_HANDLE for an unknown handle or a closed store, STATUS_OBJECT_TYPE_MISMATCH for
  // a handle to another kind of object.
  NTSTATUS status() const { return status_; }
  const std::u16string& path() const { return key_->path(); }
  RegistryStore& store() const { return *store_; }
  const std::shared_ptr<RegistryStore>& shared_store() const { return store_; }

 private:
  RegistryKeyObject* key_ = nullptr;
  std::shared_ptr<RegistryStore> store_;
  NTSTATUS status_ = STATUS_INVALID_HANDLE;
};

}  // namespace ksim
