/*
 * Tests processor feature detection and tier selection against /proc/cpuinfo as an independent
 * account. GetProcessorFeatures gives a feature bit word, SetProcessorFeatureFilter masks it with
 * the bits to keep, and SelectProcessorTier recomputes the tier that GetProcessorTier and
 * GetProcessorTierHasMovbe then report. A filter only takes effect at the next
 * SelectProcessorTier. TearDown resets the filter to all bits and reselects, so later tests see
 * the real tier.
 */
#include "driver/primitives/processor_tier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// What the operating system reports, as an independent account of the processor.
struct CpuInfo {
  std::string vendor;
  std::set<std::string> flags;
};

// The key is the text up to the first space or tab. Only the first vendor_id and flags lines are
// kept, since the file repeats them for each processor. A missing file leaves both empty, and the
// tests then skip.
CpuInfo ReadCpuInfo() {
  CpuInfo info;
  std::ifstream file("/proc/cpuinfo");
  std::string line;
  while (std::getline(file, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, line.find_first_of(" \t"));
    std::istringstream value(line.substr(colon + 1));
    if (key == "vendor_id" && info.vendor.empty()) value >> info.vendor;
    if (key == "flags" && info.flags.empty()) {
      for (std::string flag; value >> flag;) info.flags.insert(flag);
    }
  }
  return info;
}

class ProcessorTierTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetProcessorFeatureFilter(~0ull);
    SelectProcessorTier();
  }
};

TEST_F(ProcessorTierTest, FeatureWordAgreesWithTheOperatingSystemsAccount) {
  CpuInfo info = ReadCpuInfo();
  if (info.flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  ULONG64 nFeatures = 0;
  // Returns 1 on success.
  ASSERT_EQ(GetProcessorFeatures(&nFeatures), 1);
  const struct {
    ULONG64 nBit;
    const char* flag;
  } kBits[] = {{PROCESSOR_FEATURE_MMX, "mmx"},
               {PROCESSOR_FEATURE_SSE, "sse"},
               {PROCESSOR_FEATURE_SSE2, "sse2"},
               {PROCESSOR_FEATURE_SSE3, "pni"},
               {PROCESSOR_FEATURE_SSSE3, "ssse3"},
               {PROCESSOR_FEATURE_MOVBE, "movbe"},
               {PROCESSOR_FEATURE_SSE41, "sse4_1"},
               {PROCESSOR_FEATURE_SSE42, "sse4_2"},
               {PROCESSOR_FEATURE_AVX, "avx"},
               {PROCESSOR_FEATURE_AES, "aes"},
               {PROCESSOR_FEATURE_PCLMULQDQ, "pclmulqdq"}};
  for (const auto& bit : kBits) {
    EXPECT_EQ((nFeatures & bit.nBit) != 0, info.flags.count(bit.flag) != 0) << bit.flag;
  }
}

TEST_F(ProcessorTierTest, ReportsTheVendorAsTheDriverExpects) {
  CpuInfo info = ReadCpuInfo();
  if (info.vendor.empty()) GTEST_SKIP() << "no /proc/cpuinfo vendor";
  // SelectProcessorTier returns 0 on a GenuineIntel processor and 20 on any other.
  EXPECT_EQ(SelectProcessorTier(), info.vendor == "GenuineIntel" ? 0 : 20);
}

// Whichever compiler built the driver, the primitives run the best tier the processor offers.
TEST_F(ProcessorTierTest, ChosenTierIsTheBestTheOperatingSystemReports) {
  CpuInfo info = ReadCpuInfo();
  if (info.flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  // SSE4.1 is preferred over SSSE3 over SSE3 over the portable tier; AVX does not enter the
  // choice.
  PROCESSOR_TIER expected = PROCESSOR_TIER_PORTABLE;
  if (info.flags.count("sse4_1") != 0) {
    expected = PROCESSOR_TIER_SSE41;
  } else if (info.flags.count("ssse3") != 0) {
    expected = PROCESSOR_TIER_SSSE3;
  } else if (info.flags.count("pni") != 0) {
    expected = PROCESSOR_TIER_SSE3;
  }
  SelectProcessorTier();
  EXPECT_EQ(GetProcessorTier(), expected);
}

// A null pointer is refused with -8.
TEST_F(ProcessorTierTest, NullFeaturePointerIsRefused) { EXPECT_EQ(GetProcessorFeatures(nullptr), -8); }

TEST_F(ProcessorTierTest, TierFollowsTheBestFeatureLeftByTheFilter) {
  ULONG64 nFeatures = 0;
  GetProcessorFeatures(&nFeatures);
  const ULONG64 kTierFeatures = PROCESSOR_FEATURE_SSE41 | PROCESSOR_FEATURE_SSSE3 | PROCESSOR_FEATURE_SSE3;
  // Every case below needs all three tier features present to start from.
  if ((nFeatures & kTierFeatures) != kTierFeatures) GTEST_SKIP() << "processor lacks SSE4.1, SSSE3 or SSE3";

  const struct {
    ULONG64 nRemoved;
    PROCESSOR_TIER expected;
  } kCases[] = {
      // The AVX tier stays off even where AVX is present.
      {0, PROCESSOR_TIER_SSE41},
      {PROCESSOR_FEATURE_SSE41, PROCESSOR_TIER_SSSE3},
      {PROCESSOR_FEATURE_SSE41 | PROCESSOR_FEATURE_SSSE3, PROCESSOR_TIER_SSE3},
      {kTierFeatures, PROCESSOR_TIER_PORTABLE},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "removed " << std::hex << c.nRemoved);
    // The filter is the mask of bits kept, so the complement removes the listed features.
    SetProcessorFeatureFilter(~c.nRemoved);
    SelectProcessorTier();
    EXPECT_EQ(GetProcessorTier(), c.expected) << "removed " << std::hex << c.nRemoved;
    ULONG64 nFiltered = 0;
    GetProcessorFeatures(&nFiltered);
    // The reported word is the real one with the removed bits cleared.
    EXPECT_EQ(nFiltered, nFeatures & ~c.nRemoved);
  }

  SetProcessorFeatureFilter(~PROCESSOR_FEATURE_SSE41);
  SelectProcessorTier();
  // With SSE4.1 filtered out the has-MOVBE answer follows the processor's MOVBE bit; filtering out
  // MOVBE as well makes it FALSE.
  EXPECT_EQ(GetProcessorTierHasMovbe(), (nFeatures & PROCESSOR_FEATURE_MOVBE) != 0 ? TRUE : FALSE);
  SetProcessorFeatureFilter(~(PROCESSOR_FEATURE_SSE41 | PROCESSOR_FEATURE_MOVBE));
  SelectProcessorTier();
  EXPECT_EQ(GetProcessorTierHasMovbe(), FALSE);
}

}  // namespace
