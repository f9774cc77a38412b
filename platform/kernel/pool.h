// Tagged pool with per-tag tracking of outstanding blocks, a leak report and fault injection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/nt_types.h"

enum POOL_TYPE : int {
  NonPagedPool = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  NonPagedPoolCacheAligned = 4,
  PagedPoolCacheAligned = 5,
  NonPagedPoolNx = 512,
  NonPagedPoolNxCacheAligned = 516,
};

// A pool tag as pool viewers print it: POOL_TAG("Wdm ") shows as "Wdm ".
constexpr ULONG POOL_TAG(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<unsigned char>(text[0])) |
         static_cast<ULONG>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<ULONG>(static_cast<unsigned char>(text[3])) << 24;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
void ExFreePoolWithTag(PVOID P, ULONG Tag);
void ExFreePool(PVOID P);

namespace ksim::pool {

struct TagUsage {
  ULONG tag = 0;
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

std::string TagText(ULONG tag);
std::vector<TagUsage> Outstanding();
std::size_t OutstandingBlocks();
std::size_t OutstandingBlocks(ULONG tag);
// One line per outstanding tag, or empty when nothing is outstanding.
std::string LeakReport();

// Fault injection. The n-th allocation from now (1 = the next) fails.
void FailNth(std::uint64_t nth);
// Every allocation with this tag fails until cleared.
void FailTag(ULONG tag);
// Each allocation fails with the given probability; the seed is printed so a run can be repeated.
void FailRandomly(double probability, std::uint64_t seed);
void ClearFaults();
std::uint64_t AllocationCount();

}  // namespace ksim::pool
