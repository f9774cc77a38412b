/*
 * Tests the simulated pool allocator. It tracks outstanding blocks per tag and lists them in a
 * leak report. It can inject failures on the Nth allocation, on one tag, or at random from a seed
 * it prints. Misuse is a bug check, asserted through death tests.
 */
#include "platform/kernel/pool.h"

#include <gtest/gtest.h>

#include "platform/kernel/irql.h"
#include "tests/support/kernel_fixture.h"

namespace {

using PoolTest = testing_support::KernelTest;

TEST_F(PoolTest, TracksOutstandingBlocksPerTagAndReportsLeaks) {
  void* a = ExAllocatePoolWithTag(NonPagedPool, 100, POOL_TAG("Wdm "));
  void* b = ExAllocatePoolWithTag(NonPagedPoolCacheAligned, 30, POOL_TAG("Vamp"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // NonPagedPoolCacheAligned blocks must sit on a 64-byte boundary.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 64, 0u);
  EXPECT_EQ(ksim::pool::OutstandingBlocks(POOL_TAG("Wdm ")), 1u);
  EXPECT_NE(ksim::pool::LeakReport().find("tag 'Vamp': 1 block(s), 30 bytes"), std::string::npos);
  ExFreePoolWithTag(a, POOL_TAG("Wdm "));
  ExFreePool(b);
  // Once every block is freed, the report is the empty string.
  EXPECT_EQ(ksim::pool::LeakReport(), "");
}

TEST_F(PoolTest, FaultInjectionFailsTheNthAllocationOrATag) {
  // Only the second allocation after arming fails; the third succeeds again.
  ksim::pool::FailNth(2);
  void* first = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
  void* second = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
  void* third = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  ExFreePool(first);
  ExFreePool(third);

  // The tag fault hits only "Vamp" allocations; a "Wdm " allocation right after still succeeds.
  ksim::pool::FailTag(POOL_TAG("Vamp"));
  EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Vamp")), nullptr);
  void* other = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
  EXPECT_NE(other, nullptr);
  ExFreePool(other);
}

TEST_F(PoolTest, RandomFailuresRepeatWithTheSameSeedAndPrintIt) {
  // Makes 64 allocations and writes '1' for each failure, so two runs can be compared character by
  // character.
  auto pattern = [] {
    std::string failed;
    for (int i = 0; i < 64; ++i) {
      void* p = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Rand"));
      failed += p == nullptr ? '1' : '0';
      if (p) ExFreePool(p);
    }
    return failed;
  };
  // stderr is captured because the seed is printed there.
  testing::internal::CaptureStderr();
  ksim::pool::FailRandomly(0.3, 1234);
  std::string first = pattern();
  ksim::pool::FailRandomly(0.3, 1234);
  std::string second = pattern();
  std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, second);
  // At a rate of 0.3 over 64 tries, the pattern must contain at least one failure.
  EXPECT_NE(first.find('1'), std::string::npos);
  EXPECT_NE(printed.find("seed 1234"), std::string::npos);
}

// Each misuse runs in its own death-test child, so the raised IRQL and the freed blocks never
// reach the parent.
TEST_F(PoolTest, MisuseIsABugCheck) {
  EXPECT_DEATH(
      {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        ExAllocatePoolWithTag(PagedPool, 8, POOL_TAG("Page"));
      },
      "IRQL_NOT_LESS_OR_EQUAL.*PagedPool");
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
        ExFreePool(p);
        ExFreePool(p);
      },
      "BAD_POOL_CALLER.*double free");
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPool, 8, POOL_TAG("Wdm "));
        ExFreePoolWithTag(p, POOL_TAG("Vamp"));
      },
      "BAD_POOL_CALLER.*tag 'Wdm ', freed with tag 'Vamp'");
}

}  // namespace
