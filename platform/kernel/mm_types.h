// Memory-manager constants shared by contiguous memory, sections and memory descriptor lists, with the Windows values.
#pragma once

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

// Defined as on Windows (macros), so that an identical definition elsewhere does not clash.
#define PAGE_SIZE 0x1000
#define PAGE_SHIFT 12L

using PFN_NUMBER = ULONG_PTR;
using PPFN_NUMBER = PFN_NUMBER*;
using CSHORT = SHORT;
using PSIZE_T = SIZE_T*;

enum MODE : int { KernelMode, UserMode, MaximumMode };

enum LOCK_OPERATION : int { IoReadAccess, IoWriteAccess, IoModifyAccess };

enum MEMORY_CACHING_TYPE : int {
  MmNonCached = 0,
  MmCached = 1,
  MmWriteCombined = 2,
  MmHardwareCoherentCached = 3,
  MmNonCachedUnordered = 4,
  MmUSWCCached = 5,
  MmMaximumCacheType = 6,
};

enum MM_PAGE_PRIORITY : int { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
constexpr ULONG MdlMappingNoWrite = 0x80000000;
constexpr ULONG MdlMappingNoExecute = 0x40000000;

// Page protections (Win32Protect) and allocation types.
constexpr ULONG PAGE_NOACCESS = 0x01;
constexpr ULONG PAGE_READONLY = 0x02;
constexpr ULONG PAGE_READWRITE = 0x04;
constexpr ULONG PAGE_WRITECOPY = 0x08;
constexpr ULONG PAGE_EXECUTE = 0x10;
constexpr ULONG PAGE_EXECUTE_READ = 0x20;
constexpr ULONG PAGE_EXECUTE_READWRITE = 0x40;
constexpr ULONG PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr ULONG PAGE_GUARD = 0x100;
constexpr ULONG PAGE_NOCACHE = 0x200;
constexpr ULONG PAGE_WRITECOMBINE = 0x400;

constexpr ULONG MEM_COMMIT = 0x00001000;
constexpr ULONG MEM_RESERVE = 0x00002000;
constexpr ULONG MEM_TOP_DOWN = 0x00100000;
constexpr ULONG MEM_LARGE_PAGES = 0x20000000;
