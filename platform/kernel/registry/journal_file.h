// The files of a registry state folder: the journal, the file a compaction writes before it takes
// the journal's place, and a lock file that keeps a second store (of this or another process) from
// writing to the same folder at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/kernel/nt_status.h"

namespace ksim {

class JournalFile {
 public:
  ~JournalFile();
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;

  // Creates the folder if needed, locks it, removes what an interrupted compaction left and reads
  // the journal (no bytes when there is none yet).
  static NTSTATUS Open(const std::filesystem::path& folder, std::unique_ptr<JournalFile>* journal,
                       std::vector<std::uint8_t>* contents, std::string* error);

  // Appends one record with one write and no flush. On failure the file is cut back to its old end.
  NTSTATUS Append(std::span<const std::uint8_t> record);
  // Puts `contents` in the journal's place atomically: a new file, synced, renamed over the journal.
  // On failure the journal stays as it was.
  NTSTATUS Replace(std::span<const std::uint8_t> contents);
  NTSTATUS Sync();
  // Cuts the journal back to `size` bytes (a torn tail that compaction could not remove).
  NTSTATUS TruncateTo(std::uint64_t size);
  // Copies the journal, as it is on disk now, beside it; the copy's path, or empty on failure.
  std::filesystem::path KeepCopy(std::string_view reason) const;

  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return journal_path_; }

 private:
  explicit JournalFile(std::filesystem::path folder);

  std::filesystem::path folder_;
  std::filesystem::path journal_path_;
  std::filesystem::path replacement_path_;
  int lock_fd_ = -1;
  int folder_fd_ = -1;
  int append_fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace ksim
