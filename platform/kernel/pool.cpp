/*
 * Provides the kernel pool calls on top of aligned_alloc. Every block is recorded by address with
 * its tag, pool type and requested size. The free routines check that record and raise verifier
 * bug checks for null, unknown or wrongly tagged frees, and for calls at too high an IRQL.
 * Allocation failures can be injected by allocation number, by tag or at random, and the record
 * also feeds the leak reports and per-tag counts in ksim::pool. One mutex guards all of this
 * state, but it is released while memory is obtained and filled.
 */
#include "platform/kernel/pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <unordered_map>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lock_order.h"

namespace {

constexpr std::size_t kCacheLine = 64;
constexpr std::uint8_t kFreshPoolPattern = 0xC5;  // pool memory is not zeroed

struct Block {
  ULONG tag;
  POOL_TYPE type;
  // The size asked for, not the rounded size; leak reports and ForgetRange use it.
  std::size_t size;
};

struct PoolState {
  std::mutex mutex;
  std::unordered_map<void*, Block> blocks;
  std::uint64_t allocations = 0;
  std::uint64_t fail_at = 0;  // absolute allocation number that fails; 0 = none
  std::map<ULONG, bool> failing_tags;
  double fail_probability = 0;
  std::mt19937_64 random;
};

PoolState& state() {
  static PoolState instance;
  return instance;
}

// Odd pool type values are treated as paged.
bool IsPaged(POOL_TYPE type) { return (type & 1) != 0; }

// The caller holds the mutex. The one-shot allocation number is checked first and cleared when it
// hits, then the failing tags, then the random chance.
bool ShouldFailLocked(PoolState& s, ULONG tag) {
  if (s.fail_at != 0 && s.allocations == s.fail_at) {
    s.fail_at = 0;
    return true;
  }
  if (s.failing_tags.count(tag) != 0) return true;
  if (s.fail_probability > 0) {
    return std::uniform_real_distribution<double>(0, 1)(s.random) < s.fail_probability;
  }
  return false;
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
  if (IsPaged(PoolType)) ksim::RequireBelowDispatch("ExAllocatePoolWithTag(PagedPool)");
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "pool allocation above DISPATCH_LEVEL");
  }
  PoolState& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Counted before the fault check, so failed allocations also advance the count that FailNth
    // measures from.
    ++s.allocations;
    if (ShouldFailLocked(s, Tag)) return nullptr;
  }
  if (NumberOfBytes == 0) NumberOfBytes = 1;
  // aligned_alloc needs the size to be a multiple of the alignment, so sizes round up to 64. A
  // 100-byte request becomes 128, and a zero request becomes 1 and then 64.
  std::size_t rounded = (NumberOfBytes + kCacheLine - 1) / kCacheLine * kCacheLine;
  void* p = std::aligned_alloc(kCacheLine, rounded);
  if (p == nullptr) return nullptr;
  // The whole rounded block gets the fill pattern, so callers that assume zeroed memory read
  // nonzero bytes.
  std::memset(p, kFreshPoolPattern, rounded);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.blocks.emplace(p, Block{Tag, PoolType, NumberOfBytes});
  return p;
}

PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes) {
  return ExAllocatePoolWithTag(PoolType, NumberOfBytes, POOL_TAG("None"));
}

namespace {

void FreeBlock(PVOID P, const ULONG* expected_tag) {
  if (P == nullptr) ksim::VerifierBugCheck("BAD_POOL_CALLER", "ExFreePool(NULL)");
  if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "pool free above DISPATCH_LEVEL");
  }
  PoolState& s = state();
  Block block;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.blocks.find(P);
    if (it == s.blocks.end()) {
      char detail[96];
      std::snprintf(detail, sizeof detail, "free of %p, which is not an allocated pool block (double free?)", P);
      ksim::VerifierBugCheck("BAD_POOL_CALLER", detail);
    }
    block = it->second;
    // Only ExFreePoolWithTag supplies a tag to compare; ExFreePool frees a block whatever its tag.
    if (expected_tag != nullptr && *expected_tag != block.tag) {
      char detail[128];
      std::snprintf(detail, sizeof detail, "block %p has tag '%s', freed with tag '%s'", P,
                    ksim::pool::TagText(block.tag).c_str(), ksim::pool::TagText(*expected_tag).c_str());
      ksim::VerifierBugCheck("BAD_POOL_CALLER", detail);
    }
    s.blocks.erase(it);
  }
  // Paged blocks are checked only after the lookup, because the pool type comes from the record,
  // which has already been erased by this point.
  if (IsPaged(block.type) && KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "paged pool freed at DISPATCH_LEVEL");
  }
  ksim::lock_order::ForgetRange(P, block.size);
  std::free(P);
}

}  // namespace

void ExFreePoolWithTag(PVOID P, ULONG Tag) { FreeBlock(P, &Tag); }
void ExFreePool(PVOID P) { FreeBlock(P, nullptr); }

namespace ksim::pool {

std::string TagText(ULONG tag) {
  std::string text(4, ' ');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    // Byte i of the tag is character i, lowest byte first, and unprintable bytes show as '.'. For
    // example, bytes 0x41 0x42 0x00 0x43 read 'AB.C'.
    text[i] = (c >= 0x20 && c < 0x7F) ? c : '.';
  }
  return text;
}

std::vector<TagUsage> Outstanding() {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An ordered map, so the results come in ascending tag value.
  std::map<ULONG, TagUsage> by_tag;
  for (auto& [p, block] : s.blocks) {
    TagUsage& usage = by_tag[block.tag];
    usage.tag = block.tag;
    ++usage.blocks;
    usage.bytes += block.size;
  }
  std::vector<TagUsage> result;
  for (auto& [tag, usage] : by_tag) result.push_back(usage);
  return result;
}

std::size_t OutstandingBlocks() {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.blocks.size();
}

std::size_t OutstandingBlocks(ULONG tag) {
  std::size_t count = 0;
  for (const TagUsage& usage : Outstanding()) {
    if (usage.tag == tag) count += usage.blocks;
  }
  return count;
}

std::string LeakReport() {
  std::ostringstream out;
  for (const TagUsage& usage : Outstanding()) {
    out << "pool leak: tag '" << TagText(usage.tag) << "': " << usage.blocks << " block(s), " << usage.bytes
        << " bytes outstanding\n";
  }
  return out.str();
}

void FailNth(std::uint64_t nth) {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Counts from the allocations made so far: with 10 made, FailNth(3) sets 13, so the third
  // allocation from now fails. An argument of 0 cancels.
  s.fail_at = nth == 0 ? 0 : s.allocations + nth;
}

void FailTag(ULONG tag) {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A failing tag stays in force until ClearFaults.
  s.failing_tags[tag] = true;
}

void FailRandomly(double probability, std::uint64_t seed) {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The seed is printed so that a failing run can be repeated with the same random failures.
  std::fprintf(stderr, "pool: failing allocations at random, probability %.3f, seed %llu\n", probability,
               static_cast<unsigned long long>(seed));
  s.fail_probability = probability;
  s.random.seed(seed);
}

// The allocation count and the random generator's state are left as they are.
void ClearFaults() {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fail_at = 0;
  s.failing_tags.clear();
  s.fail_probability = 0;
}

std::uint64_t AllocationCount() {
  PoolState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.allocations;
}

}  // namespace ksim::pool
