// An object bag: memory that belongs to a kernel-streaming object and is freed with it.
#pragma once

#include <map>
#include <mutex>

#include "platform/ks/ks_objects.h"

namespace ksim::ks {

class ObjectBag {
 public:
  ObjectBag() = default;
  ~ObjectBag();
  ObjectBag(const ObjectBag&) = delete;
  ObjectBag& operator=(const ObjectBag&) = delete;

  static ObjectBag* FromHandle(KSOBJECT_BAG bag) { return static_cast<ObjectBag*>(bag); }
  KSOBJECT_BAG handle() { return this; }

  // Makes *item a private copy of NewSize bytes (the first OldSize copied, the rest zeroed),
  // unless it already is one at least that large.
  NTSTATUS Edit(PVOID* item, ULONG new_size, ULONG old_size, ULONG tag);
  NTSTATUS Add(PVOID item, PFNKSFREE free, ULONG size);
  ULONG Remove(PVOID item, bool free);
  // Frees everything, as when the object goes.
  void Empty();

 private:
  struct Entry {
    PFNKSFREE free;
    ULONG size;
  };
  std::mutex mutex_;
  std::map<PVOID, Entry> items_;
};

}  // namespace ksim::ks
