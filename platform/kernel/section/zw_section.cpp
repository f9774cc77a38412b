/*
 * Opens named sections, and maps and unmaps their views, on top of host shared memory.
 * ZwOpenSection turns the NT name into a host name, opens the memory and wraps it in a
 * SectionObject behind a new handle. ZwMapViewOfSection checks its arguments, references that
 * object through the handle, maps the rounded range and records a View in the process's ViewTable.
 * ZwUnmapViewOfSection takes that View back out and unmaps exactly the range it recorded; the ksim
 * counters at the end read the same tables.
 */
#include "platform/kernel/section/zw_section.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/section/section_object.h"
#include "platform/kernel/section/shm_name.h"
#include "platform/kernel/section/view_table.h"

namespace {

using ksim::section::SectionObject;
using ksim::section::View;
using ksim::section::ViewTable;

// This applies to the offset only. A section offset of 0x12345 maps from 0x10000, and the 0x2345
// below it is added to the length so the requested bytes stay inside the view.
constexpr std::uint64_t kAllocationGranularity = 0x10000;
constexpr ULONG kCacheModifiers = PAGE_NOCACHE | PAGE_WRITECOMBINE;

// The view's access from its protection: a status other than success when it cannot be offered.
NTSTATUS ViewAccess(ULONG protection, bool* writable) {
  // The cache modifiers may come with a base protection one at a time but not both together, and
  // PAGE_GUARD is always refused. The modifiers are masked off before the switch, so
  // PAGE_READWRITE | PAGE_NOCACHE still gives a writable view.
  const ULONG modifiers = protection & (PAGE_GUARD | kCacheModifiers);
  if (modifiers == kCacheModifiers || (modifiers & PAGE_GUARD) != 0) return STATUS_INVALID_PAGE_PROTECTION;
  switch (protection & ~modifiers) {
    case PAGE_READONLY: *writable = false; return STATUS_SUCCESS;
    case PAGE_READWRITE: *writable = true; return STATUS_SUCCESS;
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY: return STATUS_NOT_SUPPORTED;
    default: return STATUS_INVALID_PAGE_PROTECTION;
  }
}

// EEXIST comes back from Map when a requested base address is already taken.
NTSTATUS StatusForMapError(int error) {
  switch (error) {
    case EEXIST: return STATUS_CONFLICTING_ADDRESSES;
    case ENOMEM: return STATUS_NO_MEMORY;
    default: return STATUS_UNSUCCESSFUL;
  }
}

// Releases the reference that ReferenceByHandle took.
struct SectionReference {
  // Null is allowed so a failed ReferenceByHandle needs no release. Copying is deleted so the
  // reference is dropped exactly once, on every return after it is taken.
  explicit SectionReference(SectionObject* object) : section(object) {}
  ~SectionReference() {
    if (section != nullptr) ksim::Dereference(section);
  }
  SectionReference(const SectionReference&) = delete;
  SectionReference& operator=(const SectionReference&) = delete;
  SectionObject* section;
};

}  // namespace

NTSTATUS ZwOpenSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes) {
  ksim::RequireBelowDispatch("ZwOpenSection");
  if (SectionHandle == nullptr || ObjectAttributes == nullptr) return STATUS_INVALID_PARAMETER;
  if (ObjectAttributes->Length != sizeof(OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
  if (ObjectAttributes->RootDirectory != nullptr) return STATUS_NOT_SUPPORTED;  // no directory objects here
  const UNICODE_STRING* name = ObjectAttributes->ObjectName;
  // Length counts bytes, so an odd length cannot be a whole number of UTF-16 characters.
  if (name == nullptr || name->Buffer == nullptr || name->Length == 0 || name->Length % sizeof(WCHAR) != 0) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  const std::u16string_view nt_name(name->Buffer, name->Length / sizeof(WCHAR));
  std::string host_name;
  if (NTSTATUS status = ksim::PosixSectionName(nt_name, &host_name); !NT_SUCCESS(status)) return status;
  // The injected failure comes only after validation, so it never hides a parameter error.
  if (ksim::ShouldFail("ZwOpenSection")) return STATUS_INSUFFICIENT_RESOURCES;

  int error = 0;
  auto memory = ksim::shm::SharedMemory::Open(host_name, &error);
  if (!memory) return ksim::shm::StatusForOpenError(error);
  auto* section = new SectionObject(std::move(memory), std::u16string(nt_name), DesiredAccess);
  *SectionHandle = ksim::CreateHandle(section);
  ksim::Dereference(section);  // the handle holds it now
  return STATUS_SUCCESS;
}

NTSTATUS ZwMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress, ULONG_PTR /*ZeroBits*/,
                            SIZE_T /*CommitSize*/, PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize,
                            SECTION_INHERIT InheritDisposition, ULONG AllocationType, ULONG Win32Protect) {
  ksim::RequireBelowDispatch("ZwMapViewOfSection");
  if (BaseAddress == nullptr || ViewSize == nullptr) return STATUS_INVALID_PARAMETER;
  ViewTable* views = ViewTable::ForProcess(ProcessHandle);
  if (views == nullptr) return STATUS_INVALID_HANDLE;
  if (InheritDisposition != ViewShare && InheritDisposition != ViewUnmap) return STATUS_INVALID_PARAMETER;
  // These flags are tolerated, and none of them changes the mapping.
  if ((AllocationType & ~(MEM_TOP_DOWN | MEM_RESERVE | MEM_LARGE_PAGES)) != 0) return STATUS_INVALID_PARAMETER;
  bool writable = false;
  if (NTSTATUS status = ViewAccess(Win32Protect, &writable); !NT_SUCCESS(status)) return status;

  NTSTATUS status = STATUS_SUCCESS;
  SectionReference reference(
      static_cast<SectionObject*>(ksim::ReferenceByHandle(SectionHandle, ksim::ObjectType::kSection, &status)));
  if (reference.section == nullptr) return status;
  if (ksim::ShouldFail("ZwMapViewOfSection")) return STATUS_INSUFFICIENT_RESOURCES;

  const LONGLONG requested_offset = SectionOffset != nullptr ? SectionOffset->QuadPart : 0;
  // The negative offset is refused before the cast, which would turn it into a huge unsigned
  // value.
  if (requested_offset < 0) return STATUS_INVALID_PARAMETER;
  const std::uint64_t offset = static_cast<std::uint64_t>(requested_offset) & ~(kAllocationGranularity - 1);
  const std::uint64_t rounding = static_cast<std::uint64_t>(requested_offset) - offset;
  const std::uint64_t section_size = reference.section->memory()->Size();
  if (section_size == 0) return STATUS_MAPPED_FILE_SIZE_ZERO;
  if (offset >= section_size) return STATUS_INVALID_VIEW_SIZE;
  // Bounding the caller's size by the section first keeps *ViewSize + rounding from overflowing,
  // since rounding is under 64 KiB.
  if (*ViewSize > section_size) return STATUS_INVALID_VIEW_SIZE;
  // Take a 0x30000 section and an offset of 0x12345. A ViewSize of 0 maps 0x20000 bytes from
  // 0x10000, and a ViewSize of 0x100 maps 0x2445 bytes before page rounding.
  const std::uint64_t length = *ViewSize == 0 ? section_size - offset : *ViewSize + rounding;
  if (length > section_size - offset) return STATUS_INVALID_VIEW_SIZE;
  void* wanted = *BaseAddress;
  // A null *BaseAddress passes this test and leaves the choice of address to Map.
  if (reinterpret_cast<std::uintptr_t>(wanted) % kAllocationGranularity != 0) return STATUS_MAPPED_ALIGNMENT;

  // The page-rounded length is what gets mapped, recorded and returned, so unmap releases the same
  // range that map created.
  const std::size_t mapped_length = ksim::shm::RoundUpToPage(length);
  int error = 0;
  void* base = reference.section->memory()->Map(offset, mapped_length, writable, wanted, &error);
  if (base == nullptr) return StatusForMapError(error);

  // The View holds its own share of the shared memory, so the mapping stays usable after the
  // section reference is released on return.
  View view;
  view.memory = reference.section->memory();
  view.base = reinterpret_cast<std::uintptr_t>(base);
  view.size = mapped_length;
  view.offset = offset;
  view.writable = writable;
  view.name = reference.section->name();
  views->Add(std::move(view));

  *BaseAddress = base;
  *ViewSize = mapped_length;
  // The caller gets the rounded-down offset back and must add its own rounding to the base to
  // reach the byte it asked for.
  if (SectionOffset != nullptr) SectionOffset->QuadPart = static_cast<LONGLONG>(offset);
  return STATUS_SUCCESS;
}

NTSTATUS ZwUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress) {
  ksim::RequireBelowDispatch("ZwUnmapViewOfSection");
  ViewTable* views = ViewTable::ForProcess(ProcessHandle);
  if (views == nullptr) return STATUS_INVALID_HANDLE;
  // Remove matches any address inside a view, not just its base, and drops the entry before the
  // host pages go.
  auto view = views->Remove(reinterpret_cast<std::uintptr_t>(BaseAddress));
  if (!view) {
    char detail[128];
    std::snprintf(detail, sizeof detail, "ZwUnmapViewOfSection(%p): no view of a section is mapped there",
                  BaseAddress);
    ksim::VerifierBugCheck("UNMAP_OF_UNMAPPED_VIEW", detail);
  }
  // This unmaps by the recorded base and size rather than the caller's address, so an interior
  // address still releases the whole view.
  ksim::shm::Unmap(reinterpret_cast<void*>(view->base), view->size);
  return STATUS_SUCCESS;
}

namespace ksim {

std::size_t MappedViewCount() { return section::ViewTable::ForProcess(NtCurrentProcess())->Count(); }

std::string MappedViewReport() { return section::ViewTable::ForProcess(NtCurrentProcess())->Report(); }

std::size_t MappedViewCountAllProcesses() { return section::ViewTable::CountAll(); }

std::string MappedViewReportAllProcesses() { return section::ViewTable::ReportAll(); }

}  // namespace ksim
