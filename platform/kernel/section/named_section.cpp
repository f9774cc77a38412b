/*
 * Turns an NT section name into the host's shared memory, maps the whole object read-write into
 * this process and wraps the result in a NamedSection that unmaps it when closed or destroyed.
 * CreateNamedSection and OpenNamedSection translate the name with PosixSectionName, get a
 * SharedMemory from the host and hand it to Mapped, which checks the size and maps it. Each
 * failure along the way comes back as a NamedSection carrying an NT status and a message, with
 * data null. Only the process that created the name removes it, on Close or when mapping fails, so
 * a failed create leaves no name behind.
 */
#include "platform/kernel/section/named_section.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/kernel/mm_types.h"
#include "platform/kernel/section/shared_memory.h"
#include "platform/kernel/section/shm_name.h"

namespace ksim {

namespace {

// Where the host keeps its shared-memory names.
constexpr const char* kHostSharedMemoryDirectory = "/dev/shm";

// Each code unit at or above 0x80 becomes a single '?', so a name of five UTF-16 units always
// gives five characters in the message.
std::string Narrow(std::u16string_view text) {
  std::string narrow;
  for (char16_t unit : text) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return narrow;
}

std::string Describe(std::u16string_view name, const char* what) {
  return "section \"" + Narrow(name) + "\": " + what;
}

}  // namespace

// Delegates to move assignment; on this freshly default-built object the Close it runs finds
// nothing to unmap or unlink.
NamedSection::NamedSection(NamedSection&& other) noexcept { *this = std::move(other); }

NamedSection& NamedSection::operator=(NamedSection&& other) noexcept {
  if (this != &other) {
    Close();
    memory_ = std::move(other.memory_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    // Leaves the source like a default section, so its own destructor's Close has nothing to unmap
    // and, with memory_ moved out, nothing to unlink.
    status_ = std::exchange(other.status_, STATUS_INVALID_HANDLE);
    error_ = std::exchange(other.error_, "no section");
  }
  return *this;
}

NamedSection::~NamedSection() { Close(); }

bool NamedSection::created() const { return memory_ && memory_->created(); }

const std::string& NamedSection::host_name() const {
  static const std::string kNone;
  return memory_ ? memory_->name() : kNone;
}

// Unmaps before dropping memory_; only a creator unlinks, so an opener's Close leaves the name for
// the other processes.
void NamedSection::Close() {
  if (data_ != nullptr) shm::Unmap(data_, size_);
  if (memory_ && memory_->created()) memory_->Unlink();
  memory_.reset();
  data_ = nullptr;
  size_ = 0;
  status_ = STATUS_INVALID_HANDLE;
  error_ = "closed";
}

NamedSection NamedSection::Failure(NTSTATUS status, std::string error) {
  NamedSection section;
  section.status_ = status;
  section.error_ = std::move(error);
  return section;
}

NamedSection NamedSection::Mapped(std::shared_ptr<shm::SharedMemory> memory, std::u16string_view name) {
  const std::size_t size = memory->Size();
  // A size of zero also appears when an opener looks before the creator's ftruncate has run; a
  // zero-length mmap would fail anyway.
  if (size == 0) {
    if (memory->created()) memory->Unlink();
    return Failure(STATUS_MAPPED_FILE_SIZE_ZERO, Describe(name, "has no bytes"));
  }
  int error = 0;
  // The whole current size from offset 0, writable, at an address the host picks.
  void* data = memory->Map(0, size, true, nullptr, &error);
  if (data == nullptr) {
    if (memory->created()) memory->Unlink();
    return Failure(STATUS_INSUFFICIENT_RESOURCES, Describe(name, "cannot be mapped"));
  }
  NamedSection section;
  section.memory_ = std::move(memory);
  section.data_ = static_cast<unsigned char*>(data);
  section.size_ = size;
  section.status_ = STATUS_SUCCESS;
  section.error_.clear();
  return section;
}

NamedSection CreateNamedSection(std::u16string_view name, std::size_t size) {
  // Zero is refused before any name is built; when the name already exists, the section keeps its
  // own size and this one is ignored.
  if (size == 0) return NamedSection::Failure(STATUS_INVALID_PARAMETER, Describe(name, "a section needs a size"));
  std::string host_name;
  if (NTSTATUS status = PosixSectionName(name, &host_name); !NT_SUCCESS(status)) {
    return NamedSection::Failure(status, Describe(name, "is not a valid absolute object name"));
  }
  int error = 0;
  auto memory = shm::SharedMemory::CreateOrOpen(host_name, size, &error);
  if (!memory) return NamedSection::Failure(shm::StatusForOpenError(error), Describe(name, "cannot be created"));
  return NamedSection::Mapped(std::move(memory), name);
}

NamedSection OpenNamedSection(std::u16string_view name) {
  std::string host_name;
  if (NTSTATUS status = PosixSectionName(name, &host_name); !NT_SUCCESS(status)) {
    return NamedSection::Failure(status, Describe(name, "is not a valid absolute object name"));
  }
  int error = 0;
  auto memory = shm::SharedMemory::Open(host_name, &error);
  if (!memory) return NamedSection::Failure(shm::StatusForOpenError(error), Describe(name, "cannot be opened"));
  return NamedSection::Mapped(std::move(memory), name);
}

// A directory that cannot be read sets error and yields an end iterator, so the result is an empty
// list rather than an exception.
std::vector<std::string> ListSharedSections() {
  const std::string prefix = SharedMemoryPrefix() + ".";
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kHostSharedMemoryDirectory, error)) {
    std::string file = entry.path().filename().string();
    if (file.starts_with(prefix)) names.push_back("/" + file);
  }
  return names;
}

// Counts only files actually removed; a name that vanishes between listing and removal is not
// counted.
std::size_t RemoveSharedSections() {
  std::size_t removed = 0;
  for (const std::string& name : ListSharedSections()) {
    std::error_code error;
    if (std::filesystem::remove(std::string(kHostSharedMemoryDirectory) + name, error)) ++removed;
  }
  return removed;
}

}  // namespace ksim
