/*
 * Manages one registry state folder on disk. Open takes an exclusive non-blocking flock on the
 * lock file, deletes a leftover replacement file and reads the whole journal. Append writes
 * records through an O_APPEND descriptor and tracks the byte size. Replace writes a complete new
 * file, syncs it, renames it over the journal and then keeps its descriptor for later appends. The
 * lock, folder and append descriptors live as long as the object. When no journal exists yet,
 * appends and truncation are refused until a Replace creates one.
 */
#include "platform/kernel/registry/journal_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/kernel/registry/crash_injection.h"

namespace ksim {

namespace {

constexpr const char* kJournalName = "registry.journal";
constexpr const char* kReplacementName = "registry.journal.new";
constexpr const char* kLockName = "registry.lock";

// Out-of-space and out-of-handle errors become STATUS_INSUFFICIENT_RESOURCES, permission errors
// become STATUS_ACCESS_DENIED, and anything else becomes STATUS_IO_DEVICE_ERROR.
NTSTATUS StatusFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case ENOMEM:
    case EMFILE:
    case ENFILE: return STATUS_INSUFFICIENT_RESOURCES;
    case EACCES:
    case EPERM:
    case EROFS: return STATUS_ACCESS_DENIED;
    default: return STATUS_IO_DEVICE_ERROR;
  }
}

// Loops because write may accept fewer bytes than asked. EINTR retries; any other error returns
// false with errno still set for the caller.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

bool ReadAll(int fd, std::vector<std::uint8_t>* contents) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // Sizes the buffer from fstat and reads until it is full or read reports end of file, then trims
  // it to what was actually read.
  contents->resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < contents->size()) {
    const ssize_t got = ::read(fd, contents->data() + done, contents->size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;  // shrank under us; what was read is what there is
    done += static_cast<std::size_t>(got);
  }
  contents->resize(done);
  return true;
}

std::string Describe(const std::filesystem::path& path, const char* what, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

JournalFile::JournalFile(std::filesystem::path folder)
    : folder_(std::move(folder)),
      journal_path_(folder_ / kJournalName),
      replacement_path_(folder_ / kReplacementName) {}

JournalFile::~JournalFile() {
  for (int fd : {append_fd_, folder_fd_, lock_fd_}) {
    if (fd >= 0) ::close(fd);  // closing the lock file releases the lock
  }
}

NTSTATUS JournalFile::Open(const std::filesystem::path& folder, std::unique_ptr<JournalFile>* journal,
                           std::vector<std::uint8_t>* contents, std::string* error) {
  std::error_code ignored;
  // Errors are ignored here; a folder that still cannot be opened fails just below with
  // STATUS_OBJECT_PATH_NOT_FOUND.
  std::filesystem::create_directories(folder, ignored);
  std::unique_ptr<JournalFile> file(new JournalFile(folder));

  file->folder_fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file->folder_fd_ < 0) {
    *error = Describe(folder, "cannot open the registry state folder", errno);
    return STATUS_OBJECT_PATH_NOT_FOUND;
  }
  const std::filesystem::path lock_path = folder / kLockName;
  file->lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (file->lock_fd_ < 0) {
    *error = Describe(lock_path, "cannot create the registry lock file", errno);
    return StatusFromErrno(errno);
  }
  // LOCK_NB makes a second store fail at once instead of waiting. The lock belongs to lock_fd_,
  // which stays open until destruction.
  if (::flock(file->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = "the registry state folder " + folder.string() + " is in use by another open store";
    return STATUS_ACCESS_DENIED;
  }
  // A compaction that did not reach its rename left only a partial copy: the journal is intact.
  ::unlink(file->replacement_path_.c_str());

  contents->clear();
  const int read_fd = ::open(file->journal_path_.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing journal (ENOENT) means a fresh folder: contents stay empty and append_fd_ stays
  // closed.
  if (read_fd < 0 && errno != ENOENT) {
    *error = Describe(file->journal_path_, "cannot open the registry journal", errno);
    return StatusFromErrno(errno);
  }
  if (read_fd >= 0) {
    const bool read = ReadAll(read_fd, contents);
    // errno is captured before close, which could overwrite it.
    const int read_error = errno;
    ::close(read_fd);
    if (!read) {
      *error = Describe(file->journal_path_, "cannot read the registry journal", read_error);
      return StatusFromErrno(read_error);
    }
    file->append_fd_ = ::open(file->journal_path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (file->append_fd_ < 0) {
      *error = Describe(file->journal_path_, "cannot open the registry journal for writing", errno);
      return StatusFromErrno(errno);
    }
    file->size_ = contents->size();
  }
  *journal = std::move(file);
  return STATUS_SUCCESS;
}

NTSTATUS JournalFile::Append(std::span<const std::uint8_t> record) {
  // There is no journal file yet; only Replace can create one.
  if (append_fd_ < 0) return STATUS_INVALID_DEVICE_REQUEST;
  const RegistryCrashPoint crash = CrashPointForNextAppend();
  if (crash == RegistryCrashPoint::kMidRecord) {
    // Writes the first half of the record, for example 18 bytes of a 36-byte record, which leaves
    // a torn record at the journal's end.
    WriteAll(append_fd_, record.first(record.size() / 2));
    EndProcessForInjectedCrash();
  }
  if (!WriteAll(append_fd_, record)) {
    const int error = errno;
    // Leave no partial record for the next append to follow.
    if (::ftruncate(append_fd_, static_cast<off_t>(size_)) != 0) {
      // The reader steps over a partial record anyway; nothing more to do here.
    }
    return StatusFromErrno(error);
  }
  // size_ is the known good end that a failed append truncates back to.
  size_ += record.size();
  if (crash == RegistryCrashPoint::kAfterRecord) EndProcessForInjectedCrash();
  return STATUS_SUCCESS;
}

NTSTATUS JournalFile::Replace(std::span<const std::uint8_t> contents) {
  // The event is counted before any file work, so a failed open still uses up one compaction
  // event.
  const RegistryCrashPoint crash = CrashPointForNextCompaction();
  // Opened for appending: after the rename this descriptor is the journal's.
  const int fd = ::open(replacement_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  if (crash == RegistryCrashPoint::kMidCompaction) {
    WriteAll(fd, contents.first(contents.size() / 2));
    EndProcessForInjectedCrash();
  }
  if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(replacement_path_.c_str());
    return StatusFromErrno(error);
  }
  if (crash == RegistryCrashPoint::kBeforeRename) EndProcessForInjectedCrash();
  // rename replaces the journal atomically. A crash before it leaves the old journal intact, plus
  // a replacement file that the next Open deletes.
  if (::rename(replacement_path_.c_str(), journal_path_.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(replacement_path_.c_str());
    return StatusFromErrno(error);
  }
  // The rename itself must reach the disk before records are appended to the new file.
  ::fsync(folder_fd_);
  // After the rename, the old descriptor refers to the replaced former journal, so it is closed.
  // The new file's descriptor takes over; it is already synced and positioned at its end by
  // O_APPEND.
  if (append_fd_ >= 0) ::close(append_fd_);
  append_fd_ = fd;
  size_ = contents.size();
  return STATUS_SUCCESS;
}

NTSTATUS JournalFile::Sync() {
  if (append_fd_ < 0) return STATUS_SUCCESS;
  // fdatasync flushes the appended bytes and the file size; with no journal file there is nothing
  // to flush.
  return ::fdatasync(append_fd_) == 0 ? STATUS_SUCCESS : StatusFromErrno(errno);
}

NTSTATUS JournalFile::TruncateTo(std::uint64_t size) {
  if (append_fd_ < 0) return STATUS_INVALID_DEVICE_REQUEST;
  if (::ftruncate(append_fd_, static_cast<off_t>(size)) != 0) return StatusFromErrno(errno);
  size_ = size;
  return STATUS_SUCCESS;
}

// The copy takes the journal's name with ".reason-milliseconds since the epoch" appended, and it
// overwrites any existing file of that name.
std::filesystem::path JournalFile::KeepCopy(std::string_view reason) const {
  const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string suffix = ".";
  suffix.append(reason).append("-").append(std::to_string(stamp));
  std::filesystem::path copy = journal_path_;
  copy += suffix;
  std::error_code error;
  if (!std::filesystem::copy_file(journal_path_, copy, std::filesystem::copy_options::overwrite_existing, error)) {
    return {};
  }
  return copy;
}

}  // namespace ksim
