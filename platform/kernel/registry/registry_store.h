// The persistent registry: keys and their named values, kept in one journal file in a state folder.
//
// A write appends one checksummed record to the journal (one write() call, no flush), so it costs
// microseconds; a value written again with the type and data it already has appends nothing. Reading the journal back at open replays every intact record: a record torn by a
// crash is dropped, so each value is either its old or its new self. When the journal has grown
// well beyond the live data, and at open, the store compacts: it writes the live data to a new
// file, syncs it and renames it over the journal.
//
// Damage in the middle of the journal (a record that fails its checksum with intact records after
// it) loses only that record's change: the records after it replay as usual. The damaged journal
// is copied beside the new one ("registry.journal.damaged-<time>") before compaction replaces it.
//
// Paths are absolute key paths under \REGISTRY ("\REGISTRY\MACHINE\SYSTEM\..."); paths and value
// names compare case-insensitively and keep the case they were created with. One store serves a
// process at a time (Open/Current/Close); a lock file keeps two stores off one folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/registry/journal_scan.h"
#include "platform/kernel/registry/registry_tree.h"

namespace ksim {

class JournalFile;

// STATUS_KEY_DELETED: the key a handle refers to has been deleted since it was opened.
inline constexpr NTSTATUS kStatusKeyDeleted = static_cast<NTSTATUS>(0xC000017C);
// STATUS_REGISTRY_CORRUPT: the journal file is not one (or its header is damaged).
inline constexpr NTSTATUS kStatusRegistryCorrupt = static_cast<NTSTATUS>(0xC000014C);

struct RegistryStoreOptions {
  // Compact when the journal is this many times the live data and at least `compaction_slack_bytes`
  // larger than it. A compaction syncs a file to disk, which costs milliseconds: rare enough, that
  // is microseconds per write.
  std::uint64_t compaction_factor = 8;
  std::uint64_t compaction_slack_bytes = 1u << 20;
};

struct RegistryStoreStatistics {
  std::uint64_t journal_bytes = 0;
  std::uint64_t live_bytes = 0;  // the journal size right after a compaction
  std::uint64_t compactions = 0;
  // What the last open found.
  std::uint64_t records_replayed = 0;
  std::uint64_t damaged_spans = 0;
  std::uint64_t damaged_bytes = 0;
  std::uint64_t torn_tail_bytes = 0;
  std::filesystem::path damaged_copy;  // where the damaged journal was kept, if it was
};

struct RegistryValueView {
  std::u16string_view name;
  ULONG type = 0;
  std::span<const std::uint8_t> data;
};

class RegistryStore {
 public:
  ~RegistryStore();
  RegistryStore(const RegistryStore&) = delete;
  RegistryStore& operator=(const RegistryStore&) = delete;

  // The process-wide store the Zw functions use. Open closes any current store first; on failure
  // there is no current store and `error` (when given) says why. Handles opened on a store stop
  // working (STATUS_INVALID_HANDLE) once it is closed.
  static NTSTATUS Open(const std::filesystem::path& folder, const RegistryStoreOptions& options = {},
                       std::string* error = nullptr);
  static std::shared_ptr<RegistryStore> Current();
  static void Close();

  // A store of its own, not the process-wide one.
  static NTSTATUS OpenInstance(const std::filesystem::path& folder, const RegistryStoreOptions& options,
                               std::shared_ptr<RegistryStore>* store, std::string* error = nullptr);

  // Keys. CreateKey with `create_ancestors` false needs the parent to exist, as ZwCreateKey does.
  bool KeyExists(std::u16string_view path) const;
  NTSTATUS CreateKey(std::u16string_view path, bool create_ancestors, bool* created = nullptr);
  // Deletes the key with its subkeys and values. The machine's predefined keys can not be deleted.
  NTSTATUS DeleteKey(std::u16string_view path);
  // The key's path in the case it was created with.
  NTSTATUS KeyDisplayPath(std::u16string_view path, std::u16string* display) const;
  NTSTATUS KeyDisplayPath(std::u16string_view path, std::shared_ptr<const std::u16string>* display) const;
  std::vector<std::u16string> SubkeyNames(std::u16string_view key) const;

  // Values. A missing key gives kStatusKeyDeleted, a missing value STATUS_OBJECT_NAME_NOT_FOUND.
  NTSTATUS SetValue(std::u16string_view key, std::u16string_view name, ULONG type,
                    std::span<const std::uint8_t> data);
  NTSTATUS DeleteValue(std::u16string_view key, std::u16string_view name);
  // Calls `visit(const RegistryValueView&)` with the store locked; the view is valid only inside.
  template <typename Visitor>
  NTSTATUS VisitValue(std::u16string_view key, std::u16string_view name, Visitor&& visit) const;
  NTSTATUS GetValue(std::u16string_view key, std::u16string_view name, RegistryValue* value) const;
  std::vector<RegistryValue> Values(std::u16string_view key) const;

  // Forces the journal to disk (ZwFlushKey).
  NTSTATUS Flush();
  // Rewrites the journal as the live data now.
  NTSTATUS Compact();

  RegistryStoreStatistics Statistics() const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  RegistryStore(std::filesystem::path folder, const RegistryStoreOptions& options);

  NTSTATUS Load(std::string* error);
  JournalScanResult Replay(std::span<const std::uint8_t> records);
  NTSTATUS CheckKeyPath(std::u16string_view path) const;
  NTSTATUS CreateMissingKeyLocked(std::u16string_view path);
  NTSTATUS Journal(const RecordFields& record);
  NTSTATUS CompactLocked();
  void CompactIfWorthIt();

  const std::filesystem::path folder_;
  const RegistryStoreOptions options_;
  mutable std::mutex mutex_;
  std::unique_ptr<JournalFile> journal_;
  RegistryTree tree_;
  RegistryStoreStatistics statistics_;
  std::vector<std::uint8_t> record_buffer_;  // reused so that a write allocates nothing
};

template <typename Visitor>
NTSTATUS RegistryStore::VisitValue(std::u16string_view key, std::u16string_view name, Visitor&& visit) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (NTSTATUS status = CheckKeyPath(key); !NT_SUCCESS(status)) return status;
  const RegistryValue* value = tree_.FindValue(key, name);
  if (value == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  visit(RegistryValueView{value->name, value->type, value->data});
  return STATUS_SUCCESS;
}

}  // namespace ksim
