// Processor feature detection and the per-processor tier of the primitives, chosen once at load.
#pragma once

#include "platform/kernel/wdm.h"

enum PROCESSOR_TIER : LONG {
  PROCESSOR_TIER_PORTABLE = 0,
  PROCESSOR_TIER_SSE3 = 1,
  PROCESSOR_TIER_SSSE3 = 2,
  PROCESSOR_TIER_SSE41 = 3,
  PROCESSOR_TIER_AVX = 4,
};

// Bits of the processor feature word.
constexpr ULONG64 PROCESSOR_FEATURE_MMX = 1ull << 0;
constexpr ULONG64 PROCESSOR_FEATURE_SSE = 1ull << 1;
constexpr ULONG64 PROCESSOR_FEATURE_SSE2 = 1ull << 2;
constexpr ULONG64 PROCESSOR_FEATURE_SSE3 = 1ull << 3;
constexpr ULONG64 PROCESSOR_FEATURE_SSSE3 = 1ull << 4;
constexpr ULONG64 PROCESSOR_FEATURE_MOVBE = 1ull << 5;
constexpr ULONG64 PROCESSOR_FEATURE_SSE41 = 1ull << 6;
constexpr ULONG64 PROCESSOR_FEATURE_SSE42 = 1ull << 7;
constexpr ULONG64 PROCESSOR_FEATURE_AVX = 1ull << 8;
constexpr ULONG64 PROCESSOR_FEATURE_OS_AVX = 1ull << 9;
constexpr ULONG64 PROCESSOR_FEATURE_AES = 1ull << 10;
constexpr ULONG64 PROCESSOR_FEATURE_PCLMULQDQ = 1ull << 11;

// Chooses the tier from the filtered feature word; DriverEntry calls it once. Returns 0 on a
// "GenuineIntel" processor and 20 otherwise (the caller ignores it).
LONG SelectProcessorTier();

// Stores the feature word (detected once, ANDed with the feature filter) and returns 1;
// -8 for a null pointer.
LONG GetProcessorFeatures(ULONG64* pFeatures);

// The tier chosen by the last SelectProcessorTier (portable before the first call).
PROCESSOR_TIER GetProcessorTier();
// Whether the SSSE3 tier was chosen on a processor that also has MOVBE.
BOOLEAN GetProcessorTierHasMovbe();

// Masks features out of the word that tier selection sees; starts as all ones.
void SetProcessorFeatureFilter(ULONG64 nFilter);
