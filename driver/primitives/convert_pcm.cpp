#include "driver/primitives/convert_pcm.h"

#include <cstring>

#include "driver/primitives/area_downscale16.h"
#include "driver/primitives/block_allocator.h"
#include "driver/primitives/resize_plane8.h"
#include "platform/kernel/wdm.h"

namespace {

constexpr ULONG kPoolTag = POOL_TAG("Wdm ");
// Rows of up to 2^24 samples keep the resize's double-precision positions exact to far better
// than the 1e-7 of a sample it allows, so every destination sample is written.
constexpr ULONGLONG kLargestRow = 1ull << 24;

struct PCM_LAYOUT {
  ULONG nChannels;
  ULONG nSampleBytes;
};

bool IsSupportedLayout(ULONG nChannels, ULONG nBits) {
  // Only the depths that the two resamplers handle; any other depth below 8 bits would also make
  // the frame size zero.
  return (nChannels == 1 || nChannels == 2) && (nBits == 8 || nBits == 16);
}

// The resampling plan of one call: F source frames become G destination frames; 16-bit rows
// from a lower rate are first widened to nRowFrames by repeating each sample nRepeat times.
struct PCM_PLAN {
  PCM_LAYOUT Source;
  PCM_LAYOUT Destination;
  ULONG nSourceFrames;
  ULONG nDestinationFrames;
  ULONG nRowFrames;  // frames of the row handed to the resampler
  ULONG nRepeat;     // copies of each source sample in that row
  ULONG nChannelsToResample;
};

PCM_PLAN MakePlan(PCM_LAYOUT Source, ULONG nSourceFrames, ULONG nSourceRate, PCM_LAYOUT Destination,
                  ULONG nDestinationFrames, ULONG nDestinationRate) {
  PCM_PLAN Plan = {Source, Destination, nSourceFrames, nDestinationFrames, nSourceFrames, 1, 1};
  if (Source.nSampleBytes == 2 && nSourceRate < nDestinationRate) {
    // The area average only shrinks a row: widen by at least 2 and by enough to cover G.
    ULONG nRepeat = (nDestinationFrames + nSourceFrames - 1) / nSourceFrames;
    Plan.nRepeat = nRepeat < 2 ? 2 : nRepeat;
    Plan.nRowFrames = nSourceFrames * Plan.nRepeat;
  }
  Plan.nChannelsToResample = Source.nChannels == Destination.nChannels ? Source.nChannels : 1;
  return Plan;
}

const UCHAR* SourceSample(const void* pSource, const PCM_PLAN& Plan, ULONG nFrame, ULONG nChannel) {
  return static_cast<const UCHAR*>(pSource) +
         (static_cast<SIZE_T>(nFrame) * Plan.Source.nChannels + nChannel) * Plan.Source.nSampleBytes;
}

// Both rows of every resampled channel: the input row, then the output row.
struct PCM_ROWS {
  PUCHAR pBlock;
  SIZE_T nInputBytes;
  SIZE_T nOutputBytes;
};

PUCHAR InputRow(const PCM_ROWS& Rows, ULONG nChannel) {
  return Rows.pBlock + nChannel * (Rows.nInputBytes + Rows.nOutputBytes);
}

PUCHAR OutputRow(const PCM_ROWS& Rows, ULONG nChannel) { return InputRow(Rows, nChannel) + Rows.nInputBytes; }

bool AllocateRows(const PCM_PLAN& Plan, PCM_ROWS* pRows) {
  pRows->nInputBytes = static_cast<SIZE_T>(Plan.nRowFrames) * Plan.Source.nSampleBytes;
  pRows->nOutputBytes = static_cast<SIZE_T>(Plan.nDestinationFrames) * Plan.Source.nSampleBytes;
  SIZE_T nBytes = (pRows->nInputBytes + pRows->nOutputBytes) * Plan.nChannelsToResample;
  pRows->pBlock = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, nBytes, kPoolTag));
  return pRows->pBlock != nullptr;
}

void DeinterleaveChannel(const void* pSource, const PCM_PLAN& Plan, ULONG nChannel, PUCHAR pRow) {
  const ULONG nSampleBytes = Plan.Source.nSampleBytes;
  PUCHAR pTo = pRow;
  for (ULONG nFrame = 0; nFrame < Plan.nSourceFrames; ++nFrame) {
    const UCHAR* pSample = SourceSample(pSource, Plan, nFrame, nChannel);
    for (ULONG nCopy = 0; nCopy < Plan.nRepeat; ++nCopy, pTo += nSampleBytes) std::memcpy(pTo, pSample, nSampleBytes);
  }
}

bool ResampleRow8(const PCM_PLAN& Plan, const UCHAR* pInput, PUCHAR pOutput) {
  LONG nFrom = static_cast<LONG>(Plan.nRowFrames);
  LONG nTo = static_cast<LONG>(Plan.nDestinationFrames);
  // A one-row source: the resize picks samples by nearest neighbour.
  return ResizePlane8(pInput, IMAGE_SIZE{nFrom, 1}, nFrom, IMAGE_RECT{0, 0, nFrom, 1}, pOutput, nTo, IMAGE_SIZE{nTo, 1},
                      static_cast<double>(nTo) / nFrom, 1.0, RESIZE_LINEAR) == PRIMITIVE_SUCCESS;
}

bool ResampleRow16(const PCM_PLAN& Plan, const UCHAR* pInput, PUCHAR pOutput) {
  LONG nFrom = static_cast<LONG>(Plan.nRowFrames);
  LONG nTo = static_cast<LONG>(Plan.nDestinationFrames);
  LONG nWorkBytes = 0;
  if (AreaDownscaleBufferSize16(IMAGE_SIZE{nFrom, 1}, IMAGE_SIZE{nTo, 1}, 1, &nWorkBytes) != PRIMITIVE_SUCCESS) {
    return false;
  }
  PVOID pWork = AllocBuffer(nWorkBytes);
  if (pWork == nullptr) return false;
  PRIMITIVE_STATUS status =
      AreaDownscale16(reinterpret_cast<const SHORT*>(pInput), nFrom * 2, IMAGE_SIZE{nFrom, 1},
                      reinterpret_cast<SHORT*>(pOutput), nTo * 2, IMAGE_SIZE{nTo, 1}, static_cast<PUCHAR>(pWork));
  FreeBuffer(pWork);
  return status == PRIMITIVE_SUCCESS;
}

bool ResampleChannels(const void* pSource, const PCM_PLAN& Plan, const PCM_ROWS& Rows) {
  for (ULONG nChannel = 0; nChannel < Plan.nChannelsToResample; ++nChannel) {
    DeinterleaveChannel(pSource, Plan, nChannel, InputRow(Rows, nChannel));
    bool bDone = Plan.Source.nSampleBytes == 1
                     ? ResampleRow8(Plan, InputRow(Rows, nChannel), OutputRow(Rows, nChannel))
                     : ResampleRow16(Plan, InputRow(Rows, nChannel), OutputRow(Rows, nChannel));
    if (!bDone) return false;
  }
  return true;
}

SHORT ReadSample16(const UCHAR* pSample) {
  SHORT nValue;
  std::memcpy(&nValue, pSample, sizeof nValue);
  return nValue;
}

// One resampled sample in the destination's depth.
void StoreConverted(const PCM_PLAN& Plan, const UCHAR* pSample, PUCHAR pTo) {
  bool bFrom8 = Plan.Source.nSampleBytes == 1;
  bool bTo8 = Plan.Destination.nSampleBytes == 1;
  if (bFrom8 && bTo8) {
    *pTo = *pSample;
  } else if (bFrom8) {
    SHORT nValue = static_cast<SHORT>((static_cast<LONG>(*pSample) - 128) * 256);
    std::memcpy(pTo, &nValue, sizeof nValue);
  } else if (bTo8) {
    *pTo = static_cast<UCHAR>(ReadSample16(pSample) / 256 + 128);
  } else {
    std::memcpy(pTo, pSample, 2);
  }
}

void InterleaveInto(const PCM_PLAN& Plan, const PCM_ROWS& Rows, PUCHAR pDestination) {
  PUCHAR pTo = pDestination;
  for (ULONG nFrame = 0; nFrame < Plan.nDestinationFrames; ++nFrame) {
    for (ULONG nChannel = 0; nChannel < Plan.Destination.nChannels; ++nChannel) {
      // Equal counts map channel to channel; otherwise the first source channel feeds them all.
      ULONG nFrom = Plan.nChannelsToResample == 1 ? 0 : nChannel;
      StoreConverted(Plan, OutputRow(Rows, nFrom) + static_cast<SIZE_T>(nFrame) * Plan.Source.nSampleBytes, pTo);
      pTo += Plan.Destination.nSampleBytes;
    }
  }
}

}  // namespace

BOOLEAN TW5864_ConvertPcm(const void* pSource, ULONG nSourceBytes, ULONG nSourceChannels, ULONG nSourceBits,
                          ULONG nSourceRate, PVOID pDestination, PULONG pDestinationBytes, ULONG nDestinationChannels,
                          ULONG nDestinationBits, ULONG nDestinationRate) {
  if (pSource == nullptr || pDestinationBytes == nullptr) return FALSE;
  if (nSourceBytes == 0 || nSourceRate == 0 || nDestinationRate == 0) return FALSE;
  if (!IsSupportedLayout(nSourceChannels, nSourceBits) || !IsSupportedLayout(nDestinationChannels, nDestinationBits)) {
    return FALSE;
  }

  PCM_LAYOUT Source = {nSourceChannels, nSourceBits / 8};
  PCM_LAYOUT Destination = {nDestinationChannels, nDestinationBits / 8};
  ULONG nSourceFrames = nSourceBytes / Source.nChannels / Source.nSampleBytes;
  ULONGLONG nDestinationFrames = static_cast<ULONGLONG>(nDestinationRate) * nSourceFrames / nSourceRate;
  ULONGLONG nNeededBytes = nDestinationFrames * Destination.nSampleBytes * Destination.nChannels;
  if (nNeededBytes > 0xFFFFFFFFull) return FALSE;

  if (pDestination == nullptr || *pDestinationBytes < nNeededBytes) {
    *pDestinationBytes = static_cast<ULONG>(nNeededBytes);
    return FALSE;
  }
  *pDestinationBytes = static_cast<ULONG>(nNeededBytes);
  if (nDestinationFrames == 0) return FALSE;

  if (nSourceFrames > kLargestRow || nDestinationFrames > kLargestRow) return FALSE;

  PCM_PLAN Plan = MakePlan(Source, nSourceFrames, nSourceRate, Destination, static_cast<ULONG>(nDestinationFrames),
                           nDestinationRate);
  if (Plan.nRowFrames > kLargestRow) return FALSE;

  PCM_ROWS Rows = {};
  if (!AllocateRows(Plan, &Rows)) return FALSE;
  // Every channel is resampled before the destination is touched, so a failure writes nothing.
  bool bResampled = ResampleChannels(pSource, Plan, Rows);
  if (bResampled) InterleaveInto(Plan, Rows, static_cast<PUCHAR>(pDestination));
  ExFreePoolWithTag(Rows.pBlock, kPoolTag);
  return bResampled ? TRUE : FALSE;
}
