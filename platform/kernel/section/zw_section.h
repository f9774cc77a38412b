// Named sections as the kernel reaches them: open by name, map a view into the calling process,
// unmap it. The section is the host shared memory that the application created (named_section.h).
//
// Calls run below DISPATCH_LEVEL. As for any Zw call, the handle's granted access is not checked
// against the view's protection (the caller's previous mode is kernel). Differences from Windows,
// none of which the driver depends on: object names are matched without regard to ASCII case
// whatever the attributes say; views start on a page, not a 64 KiB boundary; ZeroBits and
// CommitSize are accepted and ignored; only PAGE_READONLY and PAGE_READWRITE views are offered
// (PAGE_NOCACHE and PAGE_WRITECOMBINE may be added and change nothing); and unmapping an address
// that is no view is a verifier bug check, not STATUS_NOT_MAPPED_VIEW, as a driver that does it has
// lost track of its mapping.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/mm_types.h"
#include "platform/kernel/section/object_attributes.h"

constexpr ACCESS_MASK SECTION_QUERY = 0x0001;
constexpr ACCESS_MASK SECTION_MAP_WRITE = 0x0002;
constexpr ACCESS_MASK SECTION_MAP_READ = 0x0004;
constexpr ACCESS_MASK SECTION_MAP_EXECUTE = 0x0008;
constexpr ACCESS_MASK SECTION_EXTEND_SIZE = 0x0010;
constexpr ACCESS_MASK SECTION_ALL_ACCESS = 0x000F001F;

enum SECTION_INHERIT : int { ViewShare = 1, ViewUnmap = 2 };

// STATUS_OBJECT_NAME_NOT_FOUND when no such section exists; STATUS_OBJECT_PATH_SYNTAX_BAD for a
// name without a leading '\'; STATUS_NOT_SUPPORTED with a root directory. The handle is written
// only on success; close it with ZwClose.
NTSTATUS ZwOpenSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes);

// Maps a view: *ViewSize 0 means from the offset to the end of the section. The offset is rounded
// down to 64 KiB (and written back); the view size comes back rounded up to whole pages. A non-null
// *BaseAddress asks for that address (STATUS_CONFLICTING_ADDRESSES when it is taken).
NTSTATUS ZwMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress, ULONG_PTR ZeroBits,
                            SIZE_T CommitSize, PLARGE_INTEGER SectionOffset, PSIZE_T ViewSize,
                            SECTION_INHERIT InheritDisposition, ULONG AllocationType, ULONG Win32Protect);

// Unmaps the view that contains BaseAddress.
NTSTATUS ZwUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress);

namespace ksim {
// Views still mapped in the process, and a line for each (empty when none).
std::size_t MappedViewCount();
std::string MappedViewReport();
// The same over every process.
std::size_t MappedViewCountAllProcesses();
std::string MappedViewReportAllProcesses();
}  // namespace ksim
