#include "driver/primitives/processor_tier.h"

#include <cpuid.h>

#include <atomic>

#include "driver/primitives/primitive_types.h"

namespace {

std::atomic<ULONG64> g_nFeatureFilter{~0ull};
std::atomic<LONG> g_nProcessorTier{PROCESSOR_TIER_PORTABLE};
std::atomic<BOOLEAN> g_bTierHasMovbe{FALSE};

// Nothing in the driver turns the AVX tier on: its versions are not faster for the operations used.
constexpr bool kAvxTierEnabled = false;

ULONG64 FeatureIf(bool present, ULONG64 nBit) { return present ? nBit : 0; }

// The processor's own answer (CPUID), the same under every compiler: the compilers' feature
// queries do not all know the same names.
struct CpuidLeaf1 {
  unsigned int nEcx = 0;
  unsigned int nEdx = 0;
};

CpuidLeaf1 ReadCpuidLeaf1() {
  CpuidLeaf1 leaf;
  unsigned int nEax = 0, nEbx = 0;
  if (__get_cpuid_max(0, nullptr) < 1) return leaf;
  __cpuid(1, nEax, nEbx, leaf.nEcx, leaf.nEdx);
  return leaf;
}

bool Bit(unsigned int nWord, int nBit) { return ((nWord >> nBit) & 1u) != 0; }

// AVX is usable only when the operating system saves the AVX register state: OSXSAVE set and
// XCR0 enabling both the SSE and the AVX state.
bool OsSavesAvxState(const CpuidLeaf1& leaf) {
  if (!Bit(leaf.nEcx, 27)) return false;
  unsigned int nXcr0Low = 0, nXcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(nXcr0Low), "=d"(nXcr0High) : "c"(0));
  return (nXcr0Low & 0x6u) == 0x6u;
}

ULONG64 DetectProcessorFeatures() {
  const CpuidLeaf1 leaf = ReadCpuidLeaf1();
  const bool bAvx = Bit(leaf.nEcx, 28) && OsSavesAvxState(leaf);
  return FeatureIf(Bit(leaf.nEdx, 23), PROCESSOR_FEATURE_MMX) | FeatureIf(Bit(leaf.nEdx, 25), PROCESSOR_FEATURE_SSE) |
         FeatureIf(Bit(leaf.nEdx, 26), PROCESSOR_FEATURE_SSE2) | FeatureIf(Bit(leaf.nEcx, 0), PROCESSOR_FEATURE_SSE3) |
         FeatureIf(Bit(leaf.nEcx, 9), PROCESSOR_FEATURE_SSSE3) | FeatureIf(Bit(leaf.nEcx, 22), PROCESSOR_FEATURE_MOVBE) |
         FeatureIf(Bit(leaf.nEcx, 19), PROCESSOR_FEATURE_SSE41) |
         FeatureIf(Bit(leaf.nEcx, 20), PROCESSOR_FEATURE_SSE42) |
         FeatureIf(bAvx, PROCESSOR_FEATURE_AVX | PROCESSOR_FEATURE_OS_AVX) |
         FeatureIf(Bit(leaf.nEcx, 25), PROCESSOR_FEATURE_AES) | FeatureIf(Bit(leaf.nEcx, 1), PROCESSOR_FEATURE_PCLMULQDQ);
}

// "GenuineIntel" comes back from leaf 0 in EBX, EDX, ECX order.
bool IsIntelProcessor() {
  unsigned int nEax = 0, nEbx = 0, nEcx = 0, nEdx = 0;
  if (__get_cpuid(0, &nEax, &nEbx, &nEcx, &nEdx) == 0) return false;
  return nEbx == 0x756E6547u && nEdx == 0x49656E69u && nEcx == 0x6C65746Eu;
}

ULONG64 CachedProcessorFeatures() {
  static const ULONG64 nFeatures = DetectProcessorFeatures();
  return nFeatures;
}

bool Has(ULONG64 nFeatures, ULONG64 nBits) { return (nFeatures & nBits) == nBits; }

}  // namespace

LONG GetProcessorFeatures(ULONG64* pFeatures) {
  if (pFeatures == nullptr) return PRIMITIVE_ERROR_NULL_POINTER;
  *pFeatures = CachedProcessorFeatures() & g_nFeatureFilter.load(std::memory_order_relaxed);
  return 1;
}

LONG SelectProcessorTier() {
  ULONG64 nFeatures = 0;
  GetProcessorFeatures(&nFeatures);

  PROCESSOR_TIER tier = PROCESSOR_TIER_PORTABLE;
  BOOLEAN bMovbe = FALSE;
  if (kAvxTierEnabled && Has(nFeatures, PROCESSOR_FEATURE_AVX | PROCESSOR_FEATURE_OS_AVX)) {
    tier = PROCESSOR_TIER_AVX;
  } else if (Has(nFeatures, PROCESSOR_FEATURE_SSE41)) {
    tier = PROCESSOR_TIER_SSE41;
  } else if (Has(nFeatures, PROCESSOR_FEATURE_SSSE3)) {
    tier = PROCESSOR_TIER_SSSE3;
    bMovbe = Has(nFeatures, PROCESSOR_FEATURE_MOVBE) ? TRUE : FALSE;
  } else if (Has(nFeatures, PROCESSOR_FEATURE_SSE3)) {
    tier = PROCESSOR_TIER_SSE3;
  }
  g_nProcessorTier.store(tier, std::memory_order_relaxed);
  g_bTierHasMovbe.store(bMovbe, std::memory_order_relaxed);

  return IsIntelProcessor() ? 0 : 20;
}

PROCESSOR_TIER GetProcessorTier() {
  return static_cast<PROCESSOR_TIER>(g_nProcessorTier.load(std::memory_order_relaxed));
}

BOOLEAN GetProcessorTierHasMovbe() { return g_bTierHasMovbe.load(std::memory_order_relaxed); }

void SetProcessorFeatureFilter(ULONG64 nFilter) { g_nFeatureFilter.store(nFilter, std::memory_order_relaxed); }
