// The registry's keys and values in memory, as the journal's records build them. No I/O here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/nt_types.h"
#include "platform/kernel/registry/journal_format.h"

namespace ksim {

struct RegistryValue {
  std::u16string name;  // as first written; later writes in another case keep it, as Windows does
  ULONG type = 0;
  std::vector<std::uint8_t> data;
};

class RegistryTree {
 public:
  // Starts with the keys every machine has (\REGISTRY, \REGISTRY\MACHINE and its SYSTEM, SOFTWARE and
  // HARDWARE, \REGISTRY\USER). They are never journaled and never deleted.
  RegistryTree();
  // The last key found is remembered by address; a copy would share it with the original.
  RegistryTree(const RegistryTree&) = delete;
  RegistryTree& operator=(const RegistryTree&) = delete;

  // Paths are valid key paths (see IsValidKeyPath); names compare case-insensitively.
  bool HasKey(std::u16string_view path) const;
  bool IsPredefinedKey(std::u16string_view path) const;
  // The path in the case it was created with.
  const std::u16string* KeyDisplayPath(std::u16string_view path) const;
  // The same, shared: every handle to a key holds its path without a copy of its own.
  std::shared_ptr<const std::u16string> SharedKeyDisplayPath(std::u16string_view path) const;
  const RegistryValue* FindValue(std::u16string_view key, std::u16string_view name) const;
  // Immediate subkeys (their last component) and values, in case-insensitive name order.
  std::vector<std::u16string> SubkeyNames(std::u16string_view key) const;
  std::vector<const RegistryValue*> Values(std::u16string_view key) const;

  // Applies one journal record. Records that name a key which is missing create it (and its
  // ancestors), so a record whose key record was lost to damage still lands.
  void Apply(const RecordFields& record);

  // The bytes of a journal that recreates this tree exactly (records only, no header).
  std::uint64_t LiveRecordBytes() const { return live_record_bytes_; }
  // Emits that journal's records: each created key, then each value.
  void ForEachLiveRecord(const std::function<void(const RecordFields&)>& emit) const;

 private:
  struct Key {
    std::u16string path;
    mutable std::shared_ptr<const std::u16string> shared_path;  // made at the first handle's open
    bool predefined = false;
    std::unordered_map<std::u16string, RegistryValue> values;  // by folded name
  };
  using KeyMap = std::unordered_map<std::u16string, Key>;  // by folded path

  // Keys in folded-path order, which puts every parent before its subkeys.
  std::vector<const KeyMap::value_type*> SortedKeys() const;

  Key* FindKey(std::u16string_view path) const;
  // `name` folded into a buffer reused across lookups, so that a lookup allocates nothing.
  const std::u16string& FoldedForLookup(std::u16string_view name) const;
  Key& EnsureKey(std::u16string_view path);
  void RemoveKeyTree(std::u16string_view path);
  void SetValue(Key& key, std::u16string_view name, ULONG type, std::span<const std::uint8_t> data);
  void RemoveValue(Key& key, std::u16string_view name);

  // Hashed: a value write looks its key up a few times, and the paths share long prefixes that
  // would make an ordered map compare them again and again.
  KeyMap keys_;
  std::uint64_t live_record_bytes_ = 0;
  // A save writes hundreds of values, each opening the device key by its path and writing through
  // the handle, which holds the key's path as created: the last keys found, by the path exactly as
  // it was asked for, skip folding and hashing it again. Forgotten when keys go.
  struct FoundKey {
    std::u16string path;
    Key* key = nullptr;
  };
  mutable std::array<FoundKey, 2> found_;
  mutable std::size_t next_found_ = 0;
  mutable std::u16string fold_buffer_;
};

}  // namespace ksim
