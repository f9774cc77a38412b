#include "driver/primitives/processor_tier.h"

#include <atomic>

#include <cpuid.h>

#include "driver/primitives/primitive_types.h"

namespace {

std::atomic<ULONG64> g_nFeatureFilter{~0ull};
std::atomic<LONG> g_nProcessorTier{PROCESSOR_TIER_PORTABLE};
std::atomic<BOOLEAN> g_bTierHasMovbe{FALSE};

// Nothing in the driver turns the AVX tier on: its versions are not faster for the operations used.
constexpr bool kAvxTierEnabled = false;

ULONG64 FeatureIf(bool present, ULONG64 nBit) { return present ? nBit : 0; }

// Not every compiler's __builtin_cpu_supports knows "movbe"; CPUID leaf 1 reports it in ECX bit 22.
bool HasMovbe() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 22)) != 0;
}

ULONG64 DetectProcessorFeatures() {
  __builtin_cpu_init();
  // The compiler's "avx" answer already includes the check that the operating system saves the
  // AVX register state (XGETBV), so both AVX bits follow it.
  bool bAvx = __builtin_cpu_supports("avx") != 0;
  return FeatureIf(__builtin_cpu_supports("mmx") != 0, PROCESSOR_FEATURE_MMX) |
         FeatureIf(__builtin_cpu_supports("sse") != 0, PROCESSOR_FEATURE_SSE) |
         FeatureIf(__builtin_cpu_supports("sse2") != 0, PROCESSOR_FEATURE_SSE2) |
         FeatureIf(__builtin_cpu_supports("sse3") != 0, PROCESSOR_FEATURE_SSE3) |
         FeatureIf(__builtin_cpu_supports("ssse3") != 0, PROCESSOR_FEATURE_SSSE3) |
         FeatureIf(HasMovbe(), PROCESSOR_FEATURE_MOVBE) |
         FeatureIf(__builtin_cpu_supports("sse4.1") != 0, PROCESSOR_FEATURE_SSE41) |
         FeatureIf(__builtin_cpu_supports("sse4.2") != 0, PROCESSOR_FEATURE_SSE42) |
         FeatureIf(bAvx, PROCESSOR_FEATURE_AVX | PROCESSOR_FEATURE_OS_AVX) |
         FeatureIf(__builtin_cpu_supports("aes") != 0, PROCESSOR_FEATURE_AES) |
         FeatureIf(__builtin_cpu_supports("pclmul") != 0, PROCESSOR_FEATURE_PCLMULQDQ);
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

  // The features were read above, which initialised the compiler's processor information.
  return __builtin_cpu_is("intel") ? 0 : 20;
}

PROCESSOR_TIER GetProcessorTier() {
  return static_cast<PROCESSOR_TIER>(g_nProcessorTier.load(std::memory_order_relaxed));
}

BOOLEAN GetProcessorTierHasMovbe() { return g_bTierHasMovbe.load(std::memory_order_relaxed); }

void SetProcessorFeatureFilter(ULONG64 nFilter) { g_nFeatureFilter.store(nFilter, std::memory_order_relaxed); }
