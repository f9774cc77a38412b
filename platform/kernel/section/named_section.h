// The application's side of a named section: what CreateFileMapping (or OpenFileMapping) and
// MapViewOfFile give a Windows program, in one object. The memory is the host's shared memory, so
// the section may be created by another process than the one whose driver opens it.
//
// Lifetime differs from Windows in one way: a name disappears when the process that created it
// closes its NamedSection (or exits through its destructors), even if others still have it open;
// their mappings stay valid. A process that dies without cleaning up leaves the name behind, which
// RemoveSharedSections() clears.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/nt_status.h"

namespace ksim {

namespace shm {
class SharedMemory;
}

class NamedSection {
 public:
  NamedSection() = default;
  NamedSection(NamedSection&& other) noexcept;
  NamedSection& operator=(NamedSection&& other) noexcept;
  ~NamedSection();

  bool ok() const { return data_ != nullptr; }
  // Why it is not usable: the status and a message naming the section.
  NTSTATUS status() const { return status_; }
  const std::string& error() const { return error_; }

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // False when the name existed and was opened as it was (Windows: ERROR_ALREADY_EXISTS).
  bool created() const;
  // The host's name of the shared memory.
  const std::string& host_name() const;

  // Unmaps the memory; the creator also removes the name.
  void Close();

 private:
  friend NamedSection CreateNamedSection(std::u16string_view name, std::size_t size);
  friend NamedSection OpenNamedSection(std::u16string_view name);
  static NamedSection Failure(NTSTATUS status, std::string error);
  static NamedSection Mapped(std::shared_ptr<shm::SharedMemory> memory, std::u16string_view name);

  std::shared_ptr<shm::SharedMemory> memory_;
  unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  NTSTATUS status_ = STATUS_INVALID_HANDLE;
  std::string error_ = "no section";
};

// Creates the section with `size` bytes (zeroed), or opens the existing one with its own size. The
// name is the NT name, e.g. u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.02".
NamedSection CreateNamedSection(std::u16string_view name, std::size_t size);
// Opens an existing section; STATUS_OBJECT_NAME_NOT_FOUND when there is none.
NamedSection OpenNamedSection(std::u16string_view name);

// The host names of the sections under the current prefix, and their removal (for test clean-up
// and for names left by a process that died). Both read the host's shared-memory directory.
std::vector<std::string> ListSharedSections();
std::size_t RemoveSharedSections();

}  // namespace ksim
