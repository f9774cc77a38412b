// The primitives pick their widest version from what the processor reports, whichever compiler
// built them: checked against the operating system's own account of the processor, so a build whose
// feature queries silently answer "no" (and fall back to the plain loops) fails here.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "driver/primitives/chroma_split.h"
#include "driver/primitives/processor_tier.h"
#include "driver/primitives/escape_scan.h"
#include "tests/support/cpu_flags.h"

namespace {

#if defined(__x86_64__)

TEST(VectorChoice, WidestVersionTheProcessorRunsIsChosen) {
  const std::set<std::string> flags = CpuFlags();
  if (flags.empty()) GTEST_SKIP() << "no /proc/cpuinfo flags";
  const bool avx2 = flags.count("avx2") != 0;
  const bool avx512bw = flags.count("avx512bw") != 0;
  EXPECT_EQ(ChooseCopyUntilEscape(), avx2 ? CopyUntilEscapeAvx2 : CopyUntilEscapeSse2);
  EXPECT_EQ(ChooseSplitChromaRoutine(),
            avx512bw ? SplitChromaPairsAvx512 : avx2 ? SplitChromaPairsAvx2 : SplitChromaPairsSse2);
}

TEST(VectorChoice, ProcessorTierIsNotThePlainOneOnAnSse3Processor) {
  const std::set<std::string> flags = CpuFlags();
  if (flags.count("pni") == 0) GTEST_SKIP() << "no SSE3 reported";
  SetProcessorFeatureFilter(~0ull);
  SelectProcessorTier();
  EXPECT_NE(GetProcessorTier(), PROCESSOR_TIER_PORTABLE);
}

#endif

}  // namespace
