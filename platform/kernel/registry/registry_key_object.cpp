/*
 * Creates handles that own their key object, and borrows a handle's key object for one call
 * together with a strong reference to its store. A store that has been closed turns the borrow
 * into STATUS_INVALID_HANDLE.
 */
#include "platform/kernel/registry/registry_key_object.h"

namespace ksim {

HANDLE CreateRegistryKeyHandle(const std::shared_ptr<RegistryStore>& store, std::shared_ptr<const std::u16string> path) {
  auto* key = new RegistryKeyObject(store, std::move(path));
  HANDLE handle = CreateHandle(key);
  Dereference(key);  // the handle holds the only reference now
  return handle;
}

ReferencedKey::ReferencedKey(HANDLE handle) {
  KernelObject* object = ReferenceByHandle(handle, ObjectType::kRegistryKey, &status_);
  if (object == nullptr) return;
  key_ = static_cast<RegistryKeyObject*>(object);
  store_ = key_->store();
  if (store_ == nullptr) status_ = STATUS_INVALID_HANDLE;
}

ReferencedKey::~ReferencedKey() {
  if (key_ != nullptr) Dereference(key_);
}

}  // namespace ksim
