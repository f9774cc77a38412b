/*
 * Keeps registry keys in a hash map by case-folded full path, each key holding its values in a map
 * by folded name, and changes them only through Apply, one journal record at a time. Every change
 * also updates a running count of the record bytes needed to recreate the current tree.
 * ForEachLiveRecord replays that record set with keys sorted so that parents come first. Lookups
 * go through FindKey, which first checks a two-entry cache of exact paths and otherwise folds the
 * path into a reused buffer before hashing. Removing a key tree empties that cache because it
 * holds raw pointers into the map.
 */
#include "platform/kernel/registry/registry_tree.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/registry/registry_names.h"

namespace ksim {

namespace {

// The constructor creates these already marked predefined, so they add nothing to
// live_record_bytes_ and ForEachLiveRecord writes no create record for them.
constexpr std::u16string_view kPredefinedKeys[] = {
    u"\\REGISTRY",
    u"\\REGISTRY\\MACHINE",
    u"\\REGISTRY\\MACHINE\\HARDWARE",
    u"\\REGISTRY\\MACHINE\\SOFTWARE",
    u"\\REGISTRY\\MACHINE\\SYSTEM",
    u"\\REGISTRY\\USER",
};

// A key's create record carries only its path, so the name and data sizes are zero.
std::uint64_t KeyRecordBytes(const std::u16string& path) { return EncodedRecordSize(path.size(), 0, 0); }

// A set-value record repeats its key's display path, so a value's size also grows with the length
// of its key's path.
std::uint64_t ValueRecordBytes(const std::u16string& key_path, const RegistryValue& value) {
  return EncodedRecordSize(key_path.size(), value.name.size(), value.data.size());
}

// Whether `folded_path` lies strictly below `folded_key`.
bool IsInSubtree(std::u16string_view folded_path, std::u16string_view folded_key) {
  return folded_path.size() > folded_key.size() + 1 && folded_path.starts_with(folded_key) &&
         folded_path[folded_key.size()] == u'\\';
}

// Code unit by code unit, in one call: a per-unit loop is dear in instrumented builds.
bool SameUnits(std::u16string_view a, std::u16string_view b) {
  // The comparison is exact, so a path that differs from a cached one only in case misses here and
  // is looked up through folding instead.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

}  // namespace

RegistryTree::RegistryTree() {
  for (std::u16string_view path : kPredefinedKeys) {
    Key key;
    key.path = std::u16string(path);
    key.predefined = true;
    // The map key is the folded path, because every lookup folds before hashing; the display path
    // keeps the case it was given.
    keys_.emplace(FoldRegistryName(path), std::move(key));
  }
}

// Each unit is upcased on its own, so the result is as long as `name`. The returned reference is
// overwritten by the next call, so a caller must be done with it first; FindValue finishes FindKey
// before it folds the value name.
const std::u16string& RegistryTree::FoldedForLookup(std::u16string_view name) const {
  fold_buffer_.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) fold_buffer_[i] = UpcaseRegistryChar(name[i]);
  return fold_buffer_;
}

RegistryTree::Key* RegistryTree::FindKey(std::u16string_view path) const {
  // A hit needs the path in exactly the units it was cached with, and it skips both folding and
  // hashing.
  for (const FoundKey& found : found_) {
    if (found.key != nullptr && SameUnits(path, found.path)) return found.key;
  }
  auto it = keys_.find(FoldedForLookup(path));
  if (it == keys_.end()) return nullptr;
  // Only successful lookups are cached, and the slots are replaced in turn: next_found_ runs 0, 1,
  // 0, so the two most recent misses that found a key stay cached.
  FoundKey& slot = found_[next_found_];
  next_found_ = (next_found_ + 1) % found_.size();
  slot.path.assign(path);
  // The map's nodes are the tree's own; only the lookup is const.
  slot.key = const_cast<Key*>(&it->second);
  return slot.key;
}

std::vector<const RegistryTree::KeyMap::value_type*> RegistryTree::SortedKeys() const {
  std::vector<const KeyMap::value_type*> sorted;
  sorted.reserve(keys_.size());
  for (const auto& entry : keys_) sorted.push_back(&entry);
  // The pointers refer to map nodes and stay valid only until keys_ next changes.
  std::sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return sorted;
}

bool RegistryTree::HasKey(std::u16string_view path) const { return FindKey(path) != nullptr; }

bool RegistryTree::IsPredefinedKey(std::u16string_view path) const {
  const Key* key = FindKey(path);
  return key != nullptr && key->predefined;
}

const std::u16string* RegistryTree::KeyDisplayPath(std::u16string_view path) const {
  const Key* key = FindKey(path);
  return key == nullptr ? nullptr : &key->path;
}

std::shared_ptr<const std::u16string> RegistryTree::SharedKeyDisplayPath(std::u16string_view path) const {
  const Key* key = FindKey(path);
  if (key == nullptr) return nullptr;
  // Built on the first request and reused afterwards. The field is mutable so that this const
  // method can set it.
  if (!key->shared_path) key->shared_path = std::make_shared<const std::u16string>(key->path);
  return key->shared_path;
}

const RegistryValue* RegistryTree::FindValue(std::u16string_view key_path, std::u16string_view name) const {
  const Key* key = FindKey(key_path);
  if (key == nullptr) return nullptr;
  auto it = key->values.find(FoldedForLookup(name));
  return it == key->values.end() ? nullptr : &it->second;
}

std::vector<std::u16string> RegistryTree::SubkeyNames(std::u16string_view key_path) const {
  // `prefix` skips the key's folded path and its separator: for \A\B listed under \A it is 3, and
  // substr(3) gives B.
  const std::u16string folded = FoldRegistryName(key_path);
  const std::size_t prefix = folded.size() + 1;
  std::vector<std::u16string> names;
  for (const auto* entry : SortedKeys()) {
    // Only direct children pass, meaning entries with no further separator after the prefix. The
    // name is cut from the display path, so it keeps the case the subkey was created with.
    if (IsInSubtree(entry->first, folded) && entry->first.find(u'\\', prefix) == std::u16string::npos) {
      names.push_back(entry->second.path.substr(prefix));
    }
  }
  return names;
}

std::vector<const RegistryValue*> RegistryTree::Values(std::u16string_view key_path) const {
  std::vector<std::pair<const std::u16string*, const RegistryValue*>> sorted;
  // A missing key gives an empty list rather than an error.
  if (const Key* key = FindKey(key_path)) {
    for (const auto& [folded, value] : key->values) sorted.emplace_back(&folded, &value);
  }
  // The pairs are needed because an unordered map has no order of its own; sorting by folded name
  // gives case-insensitive order.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<const RegistryValue*> values;
  for (const auto& [folded, value] : sorted) values.push_back(value);
  return values;
}

RegistryTree::Key& RegistryTree::EnsureKey(std::u16string_view path) {
  std::u16string folded = FoldRegistryName(path);
  // An existing key is returned unchanged, even if `path` spells it in another case.
  if (auto it = keys_.find(folded); it != keys_.end()) return it->second;
  Key key;
  const std::u16string_view parent_path = ParentKeyPath(path);
  // Missing ancestors are created first, by recursion. The new key's path is built from the
  // parent's stored path, so a parent created as \A\Foo keeps that case when \A\FOO\Bar is added.
  key.path = parent_path.empty() ? std::u16string(path)
                                 : EnsureKey(parent_path).path + u'\\' + std::u16string(LastKeyComponent(path));
  live_record_bytes_ += KeyRecordBytes(key.path);
  return keys_.emplace(std::move(folded), std::move(key)).first->second;
}

void RegistryTree::RemoveKeyTree(std::u16string_view path) {
  const std::u16string folded = FoldRegistryName(path);
  // The loop below may erase map nodes that the cache points to, so the cache is emptied before
  // any erase.
  for (FoundKey& found : found_) found.key = nullptr;
  for (auto it = keys_.begin(); it != keys_.end();) {
    Key& key = it->second;
    if (it->first != folded && !IsInSubtree(it->first, folded)) {
      ++it;
      continue;
    }
    // Every key in the subtree loses its values and their record bytes, predefined keys included.
    for (const auto& [name, value] : key.values) live_record_bytes_ -= ValueRecordBytes(key.path, value);
    key.values.clear();
    // A predefined key stays in the map, left with no values.
    if (key.predefined) {
      ++it;
      continue;
    }
    live_record_bytes_ -= KeyRecordBytes(key.path);
    // erase returns the next iterator, which keeps the loop valid.
    it = keys_.erase(it);
  }
}

void RegistryTree::SetValue(Key& key, std::u16string_view name, ULONG type, std::span<const std::uint8_t> data) {
  // A new value keeps the case of this write's name. On an overwrite, the old record's bytes are
  // subtracted before the data changes size, so the count ends up changed by the difference only.
  auto [it, created] = key.values.try_emplace(FoldRegistryName(name));
  RegistryValue& value = it->second;
  if (created) {
    value.name = std::u16string(name);
  } else {
    live_record_bytes_ -= ValueRecordBytes(key.path, value);
  }
  value.type = type;
  value.data.assign(data.begin(), data.end());
  live_record_bytes_ += ValueRecordBytes(key.path, value);
}

void RegistryTree::RemoveValue(Key& key, std::u16string_view name) {
  // Removing a name that is absent does nothing.
  auto it = key.values.find(FoldedForLookup(name));
  if (it == key.values.end()) return;
  live_record_bytes_ -= ValueRecordBytes(key.path, it->second);
  key.values.erase(it);
}

void RegistryTree::Apply(const RecordFields& record) {
  switch (record.kind) {
    case RecordKind::kCreateKey: EnsureKey(record.key); return;
    case RecordKind::kDeleteKey: RemoveKeyTree(record.key); return;
    case RecordKind::kSetValue: SetValue(EnsureKey(record.key), record.name, record.type, record.data); return;
    // Even a value delete goes through EnsureKey, so it can leave a newly created, empty key
    // behind.
    case RecordKind::kDeleteValue: RemoveValue(EnsureKey(record.key), record.name); return;
  }
}

void RegistryTree::ForEachLiveRecord(const std::function<void(const RecordFields&)>& emit) const {
  const auto sorted = SortedKeys();
  for (const auto* entry : sorted) {
    // Predefined keys exist from the constructor on, so they get no create record.
    if (!entry->second.predefined) emit({.kind = RecordKind::kCreateKey, .key = entry->second.path});
  }
  for (const auto* entry : sorted) {
    const Key& key = entry->second;
    // Each key's values come out in its unordered map's order.
    for (const auto& [folded_name, value] : key.values) {
      emit({.kind = RecordKind::kSetValue, .key = key.path, .name = value.name, .type = value.type,
            .data = value.data});
    }
  }
}

}  // namespace ksim
