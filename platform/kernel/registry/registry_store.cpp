/*
 * Keeps an in-memory tree of keys and values in step with an append-only journal file, under one
 * mutex per store plus a separately locked process-wide slot for the current store. Load reads the
 * journal and replays intact records into the tree. It compacts when the file holds damage, a torn
 * tail or bytes beyond the live records. Each write is checked against the tree, encoded into a
 * reused buffer and appended to the journal, and only then applied to the tree, so the tree never
 * runs ahead of the file. Methods named Locked expect mutex_ to be held already.
 */
#include "platform/kernel/registry/registry_store.h"

#include <algorithm>
#include <cstdlib>

#include "platform/kernel/registry/crash_injection.h"
#include "platform/kernel/registry/journal_file.h"
#include "platform/kernel/registry/journal_format.h"
#include "platform/kernel/registry/journal_scan.h"
#include "platform/kernel/registry/registry_names.h"

namespace ksim {

namespace {

// A write buffer grown past this by one large value is given back afterwards.
constexpr std::size_t kKeptRecordBufferBytes = 1u << 20;

// The process-wide store slot, guarded by its own mutex, which is separate from each store's
// mutex_.
struct CurrentStore {
  std::mutex mutex;
  std::shared_ptr<RegistryStore> store;
};

// A function-local static, so the slot is built on first use and its initialisation is
// thread-safe.
CurrentStore& current() {
  static CurrentStore instance;
  return instance;
}

// An unset or empty variable arms nothing and succeeds. Text that ArmRegistryCrashPointFromText
// rejects fails the open, with a message naming the accepted forms.
NTSTATUS ArmCrashPointFromEnvironment(std::string* error) {
  const char* text = std::getenv(kRegistryCrashEnvironmentVariable);
  if (text == nullptr || *text == '\0' || ArmRegistryCrashPointFromText(text)) return STATUS_SUCCESS;
  *error = std::string(kRegistryCrashEnvironmentVariable) + "=\"" + text +
           "\" is not understood (expected mid-record:N, after-record:N, mid-compaction:N or before-rename:N)";
  return STATUS_INVALID_PARAMETER;
}

}  // namespace

RegistryStore::RegistryStore(std::filesystem::path folder, const RegistryStoreOptions& options)
    : folder_(std::move(folder)), options_(options) {}

RegistryStore::~RegistryStore() {
  // Not needed for a process that ends, only for a machine that stops: once per store is cheap.
  if (journal_) journal_->Sync();
}

NTSTATUS RegistryStore::OpenInstance(const std::filesystem::path& folder, const RegistryStoreOptions& options,
                                     std::shared_ptr<RegistryStore>* store, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  // Cleared first, so every failure returns with *store empty.
  store->reset();
  if (NTSTATUS status = ArmCrashPointFromEnvironment(error); !NT_SUCCESS(status)) return status;
  // std::make_shared cannot reach the private constructor, so the store is created with new.
  std::shared_ptr<RegistryStore> opened(new RegistryStore(folder, options));
  std::lock_guard<std::mutex> lock(opened->mutex_);
  // The new store's mutex is held through Load, so the Locked helpers that Load calls run under
  // the lock they expect.
  if (NTSTATUS status = opened->Load(error); !NT_SUCCESS(status)) return status;
  *store = std::move(opened);
  return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::Open(const std::filesystem::path& folder, const RegistryStoreOptions& options,
                             std::string* error) {
  // The slot is emptied first and then receives whatever OpenInstance produced. On failure that is
  // null, so no store is current.
  Close();
  std::shared_ptr<RegistryStore> store;
  const NTSTATUS status = OpenInstance(folder, options, &store, error);
  std::lock_guard<std::mutex> lock(current().mutex);
  current().store = std::move(store);
  return status;
}

std::shared_ptr<RegistryStore> RegistryStore::Current() {
  std::lock_guard<std::mutex> lock(current().mutex);
  return current().store;
}

// Handles keep only a weak pointer to their store. Once the last shared pointer goes (this one, or
// one held by a call in progress), those handles see a null store.
void RegistryStore::Close() {
  std::shared_ptr<RegistryStore> closing;
  {
    std::lock_guard<std::mutex> lock(current().mutex);
    closing = std::move(current().store);
  }
  // Destroyed here, outside the lock, unless a caller still holds it for a call in progress.
}

NTSTATUS RegistryStore::Load(std::string* error) {
  std::vector<std::uint8_t> contents;
  // Fills journal_ and reads the file's whole contents. An empty vector stands for a missing or
  // empty file.
  if (NTSTATUS status = JournalFile::Open(folder_, &journal_, &contents, error); !NT_SUCCESS(status)) return status;
  // No file, or an empty one: the first compaction writes the header.
  if (contents.empty()) {
    const NTSTATUS status = CompactLocked();
    if (!NT_SUCCESS(status)) *error = "cannot create the registry journal in " + folder_.string();
    return status;
  }
  // A bad header stops the open before anything is written, so the file is kept as it was found.
  if (!IsJournalHeader(contents)) {
    *error = journal_->path().string() +
             " is not a registry journal or its header is damaged; it was left untouched (move it away to "
             "start with an empty registry)";
    return kStatusRegistryCorrupt;
  }
  const JournalScanResult scan = Replay(std::span<const std::uint8_t>(contents).subspan(kJournalHeaderBytes));
  const bool clean = scan.damaged_spans == 0 && scan.torn_tail_bytes == 0;
  // The file is kept as it is only when nothing was damaged and its size is exactly the header
  // plus the live records. Any dead bytes make it longer and lead to a compaction.
  if (clean && contents.size() == kJournalHeaderBytes + tree_.LiveRecordBytes()) return STATUS_SUCCESS;
  if (NT_SUCCESS(CompactLocked())) return STATUS_SUCCESS;
  // Compaction needs room for a second file; without it, at least cut the torn tail off.
  journal_->TruncateTo(kJournalHeaderBytes + scan.intact_end);
  return STATUS_SUCCESS;
}

JournalScanResult RegistryStore::Replay(std::span<const std::uint8_t> records) {
  const JournalScanResult scan = ScanJournal(records, [this](const DecodedRecord& record) {
    // A record can check out and still name no valid key only if someone crafted it.
    if (!IsValidKeyPath(record.key)) return;
    tree_.Apply({.kind = record.kind, .key = record.key, .name = record.name, .type = record.type,
                 .data = record.data});
  });
  // These figures describe what this open found. damaged_copy is set only for damage in the middle
  // of the journal, not for a torn tail alone.
  statistics_.records_replayed = scan.records;
  statistics_.damaged_spans = scan.damaged_spans;
  statistics_.damaged_bytes = scan.damaged_bytes;
  statistics_.torn_tail_bytes = scan.torn_tail_bytes;
  if (scan.damaged_spans > 0) statistics_.damaged_copy = journal_->KeepCopy("damaged");
  return scan;
}

NTSTATUS RegistryStore::CheckKeyPath(std::u16string_view path) const {
  // Every key in the tree has a valid path, and so has any path that names one: the lookup first
  // spares a handle's every call the scan of its path.
  if (tree_.HasKey(path)) return STATUS_SUCCESS;
  // A valid path that is not in the tree gives kStatusKeyDeleted, which is what a handle whose key
  // was removed reports.
  return IsValidKeyPath(path) ? kStatusKeyDeleted : STATUS_OBJECT_NAME_INVALID;
}

// The record is encoded and appended before the tree changes, so a failed append leaves the tree
// matching the file and returns the failure. A buffer grown past 1 MiB is freed even when the
// append fails.
NTSTATUS RegistryStore::Journal(const RecordFields& record) {
  record_buffer_.clear();
  AppendRecord(record, &record_buffer_);
  const NTSTATUS status = journal_->Append(record_buffer_);
  if (record_buffer_.capacity() > kKeptRecordBufferBytes) record_buffer_ = {};
  if (!NT_SUCCESS(status)) return status;
  tree_.Apply(record);
  // A compaction failure here is not reported, because the write itself already succeeded.
  CompactIfWorthIt();
  return STATUS_SUCCESS;
}

// Both conditions must hold. With the defaults and 100 KiB of live data, the journal must exceed
// 800 KiB and be at least 1 MiB larger than live, so nothing happens below 1124 KiB.
void RegistryStore::CompactIfWorthIt() {
  const std::uint64_t journal = journal_->size();
  const std::uint64_t live = kJournalHeaderBytes + tree_.LiveRecordBytes();
  if (journal > options_.compaction_factor * live && journal - live >= options_.compaction_slack_bytes) {
    CompactLocked();  // on failure the journal simply keeps growing; the next write tries again
  }
}

// Builds the whole new file in memory (the header, then one record per live item) and has
// journal_->Replace swap it in. Only successful swaps are counted in compactions.
NTSTATUS RegistryStore::CompactLocked() {
  std::vector<std::uint8_t> contents;
  contents.reserve(kJournalHeaderBytes + tree_.LiveRecordBytes());
  AppendJournalHeader(&contents);
  tree_.ForEachLiveRecord([&contents](const RecordFields& record) { AppendRecord(record, &contents); });
  const NTSTATUS status = journal_->Replace(contents);
  if (NT_SUCCESS(status)) ++statistics_.compactions;
  return status;
}

bool RegistryStore::KeyExists(std::u16string_view path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tree_.HasKey(path);
}

NTSTATUS RegistryStore::CreateKey(std::u16string_view path, bool create_ancestors, bool* created) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (created != nullptr) *created = false;
  // An existing key succeeds at once with *created false, before the path is validated.
  if (tree_.HasKey(path)) return STATUS_SUCCESS;
  if (!IsValidKeyPath(path)) return STATUS_OBJECT_NAME_INVALID;
  const std::u16string_view parent = ParentKeyPath(path);
  if (!tree_.HasKey(parent)) {
    if (!create_ancestors) return STATUS_OBJECT_NAME_NOT_FOUND;
    // One record per key, so that the journal holds exactly what a compaction would write.
    if (NTSTATUS status = CreateMissingKeyLocked(parent); !NT_SUCCESS(status)) return status;
  }
  // A create record carries only the key, so its body size is the encoded size with no name or
  // data, less the prefix.
  if (EncodedRecordSize(path.size(), 0, 0) - kRecordPrefixBytes > kMaxRecordBodyBytes) {
    return STATUS_INVALID_PARAMETER;
  }
  const NTSTATUS status = Journal({.kind = RecordKind::kCreateKey, .key = path});
  if (NT_SUCCESS(status) && created != nullptr) *created = true;
  return status;
}

// Recurses up to the first existing ancestor, then journals each missing key from the top down, so
// every record names a key whose parent already exists. For example, with only \REGISTRY\A
// present, creating \REGISTRY\A\B\C journals B here and C in CreateKey.
NTSTATUS RegistryStore::CreateMissingKeyLocked(std::u16string_view path) {
  if (tree_.HasKey(path)) return STATUS_SUCCESS;
  if (NTSTATUS status = CreateMissingKeyLocked(ParentKeyPath(path)); !NT_SUCCESS(status)) return status;
  return Journal({.kind = RecordKind::kCreateKey, .key = path});
}

// The path is validated before the lookup, so a malformed path reports invalid rather than not
// found. A predefined key is refused only after it has been found.
NTSTATUS RegistryStore::DeleteKey(std::u16string_view path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsValidKeyPath(path)) return STATUS_OBJECT_NAME_INVALID;
  if (!tree_.HasKey(path)) return STATUS_OBJECT_NAME_NOT_FOUND;
  if (tree_.IsPredefinedKey(path)) return STATUS_ACCESS_DENIED;
  return Journal({.kind = RecordKind::kDeleteKey, .key = path});
}

// Copies the display path out under the lock. The overload below shares the tree's string instead,
// and key objects keep that string for their lifetime.
NTSTATUS RegistryStore::KeyDisplayPath(std::u16string_view path, std::u16string* display) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (NTSTATUS status = CheckKeyPath(path); !NT_SUCCESS(status)) return status;
  *display = *tree_.KeyDisplayPath(path);
  return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::KeyDisplayPath(std::u16string_view path,
                                       std::shared_ptr<const std::u16string>* display) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (NTSTATUS status = CheckKeyPath(path); !NT_SUCCESS(status)) return status;
  *display = tree_.SharedKeyDisplayPath(path);
  return STATUS_SUCCESS;
}

std::vector<std::u16string> RegistryStore::SubkeyNames(std::u16string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tree_.SubkeyNames(key);
}

NTSTATUS RegistryStore::SetValue(std::u16string_view key, std::u16string_view name, ULONG type,
                                 std::span<const std::uint8_t> data) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Checks run in order: key, record size, then whether anything changed. Only a value that
  // differs in type or bytes is journaled.
  if (NTSTATUS status = CheckKeyPath(key); !NT_SUCCESS(status)) return status;
  if (EncodedRecordSize(key.size(), name.size(), data.size()) - kRecordPrefixBytes > kMaxRecordBodyBytes) {
    return STATUS_INVALID_PARAMETER;
  }
  // A save writes back every setting, nearly all of them unchanged. The journal already replays to
  // this value (a write in another case keeps the first name), so a record would change nothing
  // that survives a crash; it would only cost a write and grow the journal.
  if (const RegistryValue* current = tree_.FindValue(key, name);
      current != nullptr && current->type == type && std::ranges::equal(current->data, data)) {
    return STATUS_SUCCESS;
  }
  return Journal({.kind = RecordKind::kSetValue, .key = key, .name = name, .type = type, .data = data});
}

NTSTATUS RegistryStore::DeleteValue(std::u16string_view key, std::u16string_view name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (NTSTATUS status = CheckKeyPath(key); !NT_SUCCESS(status)) return status;
  // A missing value fails before anything is written, so a second delete of the same value gives
  // STATUS_OBJECT_NAME_NOT_FOUND.
  if (tree_.FindValue(key, name) == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  return Journal({.kind = RecordKind::kDeleteValue, .key = key, .name = name});
}

NTSTATUS RegistryStore::GetValue(std::u16string_view key, std::u16string_view name, RegistryValue* value) const {
  // Copies out inside the visitor while the store is locked, because the view's name and data
  // point into the tree.
  return VisitValue(key, name, [value](const RegistryValueView& view) {
    value->name = std::u16string(view.name);
    value->type = view.type;
    value->data.assign(view.data.begin(), view.data.end());
  });
}

std::vector<RegistryValue> RegistryStore::Values(std::u16string_view key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<RegistryValue> values;
  // Each value is copied under the lock, so the result stays valid after later writes.
  for (const RegistryValue* value : tree_.Values(key)) values.push_back(*value);
  return values;
}

NTSTATUS RegistryStore::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Plain writes are appended without a flush, so this sync is what makes them durable.
  return journal_->Sync();
}

NTSTATUS RegistryStore::Compact() {
  std::lock_guard<std::mutex> lock(mutex_);
  return CompactLocked();
}

RegistryStoreStatistics RegistryStore::Statistics() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // journal_bytes and live_bytes are measured now. The other figures are as the last open or
  // compaction left them.
  RegistryStoreStatistics statistics = statistics_;
  statistics.journal_bytes = journal_->size();
  statistics.live_bytes = kJournalHeaderBytes + tree_.LiveRecordBytes();
  return statistics;
}

}  // namespace ksim
