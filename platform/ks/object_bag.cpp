/*
 * Tracks owned pointers in a mutex-guarded map from each pointer to its free routine and recorded
 * size. Edit, Add and Remove change the map, and Empty frees whatever remains. The exported Ks
 * functions turn a bag handle back into the object and forward to these members.
 */
#include "platform/ks/object_bag.h"

#include <cstring>
#include <vector>

#include "platform/kernel/pool.h"
#include "platform/ks/ks_api.h"

namespace ksim::ks {

namespace {
void FreePool(PVOID data) { ExFreePool(data); }
}  // namespace

ObjectBag::~ObjectBag() { Empty(); }

NTSTATUS ObjectBag::Edit(PVOID* item, ULONG new_size, ULONG old_size, ULONG tag) {
  if (item == nullptr) return STATUS_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(*item);
    // An item the bag already owns with at least this size is kept as it is. Items added through
    // KsAddItemToObjectBag are recorded with size 0, so any Edit with a nonzero size copies them.
    if (it != items_.end() && it->second.size >= new_size) return STATUS_SUCCESS;
  }
  void* copy = ExAllocatePoolWithTag(NonPagedPool, new_size, tag);
  if (copy == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(copy, 0, new_size);
  // Example: old_size 16 and new_size 64 copy 16 bytes and leave 48 zeroed. A null *item yields an
  // all-zero block.
  if (*item != nullptr) std::memcpy(copy, *item, old_size < new_size ? old_size : new_size);
  PVOID previous = *item;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_[copy] = Entry{&FreePool, new_size};
  }
  *item = copy;
  // The old block is freed only if the bag owns it; otherwise Remove finds nothing and leaves it
  // alone.
  if (previous != nullptr) Remove(previous, true);
  return STATUS_SUCCESS;
}

NTSTATUS ObjectBag::Add(PVOID item, PFNKSFREE free, ULONG size) {
  if (item == nullptr) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> lock(mutex_);
  // An existing entry for the same pointer is overwritten, so the pointer is still freed once.
  items_[item] = Entry{free != nullptr ? free : &FreePool, size};
  return STATUS_SUCCESS;
}

ULONG ObjectBag::Remove(PVOID item, bool free) {
  Entry entry{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = items_.find(item);
    if (it == items_.end()) return 0;
    entry = it->second;
    items_.erase(it);
  }
  // The free routine runs outside the lock, so one that calls back into this bag does not block on
  // the mutex.
  if (free) entry.free(item);
  return 1;
}

void ObjectBag::Empty() {
  std::map<PVOID, Entry> items;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items.swap(items_);
  }
  // Items added while these are freed go into the fresh map and are not freed by this call.
  for (auto& [item, entry] : items) entry.free(item);
}

}  // namespace ksim::ks

NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize, ULONG OldSize, ULONG Tag) {
  if (ObjectBag == nullptr) return STATUS_INVALID_PARAMETER;
  return ksim::ks::ObjectBag::FromHandle(ObjectBag)->Edit(PointerToPointerToItem, NewSize, OldSize, Tag);
}

NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free) {
  if (ObjectBag == nullptr) return STATUS_INVALID_PARAMETER;
  return ksim::ks::ObjectBag::FromHandle(ObjectBag)->Add(Item, Free, 0);
}

ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free) {
  if (ObjectBag == nullptr) return 0;
  return ksim::ks::ObjectBag::FromHandle(ObjectBag)->Remove(Item, Free != FALSE);
}
