#include "sim/tw5864/h264/cavlc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "sim/tw5864/h264/cavlc_tables.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace sim::tw5864::h264 {
namespace {

// Every code of a table fits its length, so the coder can hand them to PutField unmasked.
template <size_t N>
constexpr bool CodesFitLengths(const uint8_t (&bits)[N], const uint8_t (&lengths)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (lengths[i] > 31 || (bits[i] >> lengths[i]) != 0) return false;
  }
  return true;
}
template <size_t M, size_t N>
constexpr bool CodesFitLengths(const uint8_t (&bits)[M][N], const uint8_t (&lengths)[M][N]) {
  for (size_t i = 0; i < M; ++i) {
    if (!CodesFitLengths(bits[i], lengths[i])) return false;
  }
  return true;
}
static_assert(CodesFitLengths(cavlc::kCoeffTokenBits, cavlc::kCoeffTokenLength));
static_assert(CodesFitLengths(cavlc::kChromaDcCoeffTokenBits, cavlc::kChromaDcCoeffTokenLength));
static_assert(CodesFitLengths(cavlc::kTotalZerosBits, cavlc::kTotalZerosLength));
static_assert(CodesFitLengths(cavlc::kChromaDcTotalZerosBits, cavlc::kChromaDcTotalZerosLength));
static_assert(CodesFitLengths(cavlc::kRunBeforeBits, cavlc::kRunBeforeLength));

void WriteCoeffToken(BitWriter& out, int predictedCount, int totalCoeff, int trailingOnes) {
  const int index = totalCoeff * 4 + trailingOnes;
  if (predictedCount == kChromaDcCoefficientCount) {
    out.PutField(cavlc::kChromaDcCoeffTokenBits[index], cavlc::kChromaDcCoeffTokenLength[index]);
    return;
  }
  const int table = predictedCount < 2 ? 0 : (predictedCount < 4 ? 1 : (predictedCount < 8 ? 2 : 3));
  out.PutField(cavlc::kCoeffTokenBits[table][index], cavlc::kCoeffTokenLength[table][index]);
}

// level_prefix (zeros closed by a one) and level_suffix for one levelCode, as one field: the
// longest, an escape, takes 28 bits.
void WriteLevelCodeInGeneral(BitWriter& out, int levelCode, int suffixLength) {
  constexpr int kEscapePrefix = 15;
  constexpr int kEscapeSuffixBits = 12;
  // prefix zeros, the closing one, then `bits` suffix bits holding `suffix`
  auto put = [&out](int prefix, uint32_t suffix, int bits) {
    out.PutField((1u << bits) | (suffix & ((1u << bits) - 1)), prefix + 1 + bits);
  };
  if (suffixLength == 0) {
    if (levelCode < 14) {
      put(levelCode, 0, 0);
    } else if (levelCode < 30) {
      put(14, static_cast<uint32_t>(levelCode - 14), 4);
    } else {
      put(kEscapePrefix, static_cast<uint32_t>(levelCode - 30), kEscapeSuffixBits);
    }
    return;
  }
  if (levelCode < (kEscapePrefix << suffixLength)) {
    put(levelCode >> suffixLength, static_cast<uint32_t>(levelCode & ((1 << suffixLength) - 1)), suffixLength);
    return;
  }
  put(kEscapePrefix, static_cast<uint32_t>(levelCode - (kEscapePrefix << suffixLength)), kEscapeSuffixBits);
}

// The usual case inline (a suffix and no escape: prefix zeros, the one, the suffix bits), the
// rest in general.
inline void WriteLevelCode(BitWriter& out, int levelCode, int suffixLength) {
  constexpr int kEscapePrefix = 15;
  if (suffixLength > 0 && levelCode < (kEscapePrefix << suffixLength)) {
    const auto suffix = static_cast<uint32_t>(levelCode) & ((1u << suffixLength) - 1);
    out.PutField((1u << suffixLength) | suffix, (levelCode >> suffixLength) + 1 + suffixLength);
    return;
  }
  WriteLevelCodeInGeneral(out, levelCode, suffixLength);
}

constexpr auto kBitCount = [] {
  std::array<uint8_t, 256> counts{};
  for (int value = 0; value < 256; ++value) {
    counts[static_cast<size_t>(value)] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(value)));
  }
  return counts;
}();

// Bit i set where level i is non-zero.
uint32_t NonZeroMask(const int16_t* scannedLevels, int count) {
  uint32_t nonZero = 0;
  for (int i = 0; i < count; ++i) {
    nonZero |= (scannedLevels[i] != 0 ? 1u : 0u) << i;
  }
  return nonZero;
}

// Bit i set where levels[i] of 16 is non-zero.
uint32_t NonZeroMask16(const int16_t (&levels)[16]) {
#if defined(__x86_64__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels)), zero);
  const __m128i high = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8)), zero);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(low, high))) & 0xFFFFu;
#else
  return NonZeroMask(levels, 16);
#endif
}

// Moves the bits of a raster-order mask to their zigzag scan positions, a byte at a time.
struct ZigzagMaskTables {
  uint16_t fromByte[2][256];
};

constexpr ZigzagMaskTables MakeZigzagMaskTables() {
  ZigzagMaskTables tables{};
  for (int half = 0; half < 2; ++half) {
    for (int byte = 0; byte < 256; ++byte) {
      uint16_t scanned = 0;
      for (int scan = 0; scan < 16; ++scan) {
        const int raster = cavlc::kZigzag4x4[scan] - 8 * half;
        if (raster >= 0 && raster < 8 && ((byte >> raster) & 1) != 0) {
          scanned = static_cast<uint16_t>(scanned | (1u << scan));
        }
      }
      tables.fromByte[half][byte] = scanned;
    }
  }
  return tables;
}

constexpr ZigzagMaskTables kZigzagMask = MakeZigzagMaskTables();

// Levels in scan order, read where they lie.
struct ScannedLevels {
  const int16_t* levels;
  int operator[](int position) const { return levels[position]; }
};
// Levels of a raster-order block, read through the zigzag scan from scan position `first` on.
struct RasterLevels {
  const int16_t* raster;
  const uint8_t* scan;  // kZigzag4x4 + first
  int operator[](int position) const { return raster[scan[position]]; }
};

template <typename Levels>
void WriteLevels(BitWriter& out, Levels scannedLevels, int count, uint32_t nonZero, int predictedCount) {
  // Non-zero levels from the highest frequency down, with the zero run below each one, found
  // from the bit mask of the non-zero positions (most blocks hold a few levels among zeros).
  if (nonZero == 0) {
    WriteCoeffToken(out, predictedCount, 0, 0);
    return;
  }
  // Walked from the lowest frequency up, filling the arrays from their ends: each step clears
  // the lowest bit, a short dependency chain where walking down needs a leading-zero count.
  int levels[16];
  int runs[16];
  const int last = std::bit_width(nonZero) - 1;
  const int totalCoeff = kBitCount[nonZero & 0xFF] + kBitCount[nonZero >> 8];
  int index = totalCoeff;
  int below = -1;  // position of the last level found below, or -1
  for (uint32_t remaining = nonZero; remaining != 0; remaining &= remaining - 1) {
    const int position = std::countr_zero(remaining);
    --index;
    levels[index] = scannedLevels[position];
    runs[index] = position - below - 1;  // the zeros down to the next level (or to the start)
    below = position;
  }
  const int totalZeros = (last + 1) - totalCoeff;

  int trailingOnes = 0;
  while (trailingOnes < totalCoeff && trailingOnes < 3 && std::abs(levels[trailingOnes]) == 1) {
    ++trailingOnes;
  }
  WriteCoeffToken(out, predictedCount, totalCoeff, trailingOnes);

  uint32_t signs = 0;  // trailing_ones_sign_flag of each, in order
  for (int i = 0; i < trailingOnes; ++i) {
    signs = (signs << 1) | (levels[i] < 0 ? 1u : 0u);
  }
  out.PutField(signs, trailingOnes);
  int suffixLength = (totalCoeff > 10 && trailingOnes < 3) ? 1 : 0;
  // After fewer than three trailing ones the next level cannot be +-1, so its code starts lower.
  int firstOffset = trailingOnes < 3 ? 2 : 0;
  for (int i = trailingOnes; i < totalCoeff; ++i) {
    const int level = levels[i];
    const int levelCode = (level > 0 ? 2 * level - 2 : -2 * level - 1) - firstOffset;
    firstOffset = 0;
    WriteLevelCode(out, levelCode, suffixLength);
    suffixLength += suffixLength == 0 ? 1 : 0;
    suffixLength += (std::abs(level) > (3 << (suffixLength - 1)) && suffixLength < 6) ? 1 : 0;
  }

  if (totalCoeff < count) {
    if (count == 4) {
      out.PutField(cavlc::kChromaDcTotalZerosBits[totalCoeff - 1][totalZeros],
                   cavlc::kChromaDcTotalZerosLength[totalCoeff - 1][totalZeros]);
    } else {
      out.PutField(cavlc::kTotalZerosBits[totalCoeff - 1][totalZeros],
                   cavlc::kTotalZerosLength[totalCoeff - 1][totalZeros]);
    }
  }

  int zerosLeft = totalZeros;
  for (int i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
    const int table = std::min(zerosLeft, 7) - 1;
    out.PutField(cavlc::kRunBeforeBits[table][runs[i]], cavlc::kRunBeforeLength[table][runs[i]]);
    zerosLeft -= runs[i];
  }
}

}  // namespace

void WriteResidualBlock(BitWriter& out, const int16_t* scannedLevels, int count, int predictedCount) {
  WriteLevels(out, ScannedLevels{scannedLevels}, count, NonZeroMask(scannedLevels, count), predictedCount);
}

void WriteRasterResidualBlock(BitWriter& out, const int16_t (&rasterLevels)[16], int first, int predictedCount) {
  const uint32_t raster = NonZeroMask16(rasterLevels);
  const uint32_t scanned = kZigzagMask.fromByte[0][raster & 0xFF] | kZigzagMask.fromByte[1][raster >> 8];
  WriteLevels(out, RasterLevels{rasterLevels, cavlc::kZigzag4x4 + first}, 16 - first, scanned >> first,
              predictedCount);
}

}  // namespace sim::tw5864::h264
