/*
 * Keeps a running Sum beside the 256-entry ring, so averaging needs no loop: each record swaps the
 * overwritten size out of Sum and the new one in.
 */
#include "driver/pipeline/encoder/picture_size_ring.h"

#include "driver/core/shared_words.h"

void RecordPictureSize(PictureSizeRing& Ring, ULONG DataUsed) {
  // One writer per ring (the stream's completion thread); the scheduler only reads.
  const ULONG Index = LoadShared(Ring.WriteIndex) % kPictureSizeRingEntries;
  const ULONG Replaced = LoadShared(Ring.Sizes[Index]);
  StoreShared<ULONGLONG>(Ring.Sum, LoadShared(Ring.Sum) - Replaced + DataUsed);
  StoreShared(Ring.Sizes[Index], DataUsed);
  StoreShared(Ring.WriteIndex, (Index + 1) % kPictureSizeRingEntries);
}

ULONGLONG AveragePictureBits(const PictureSizeRing& Ring) {
  const ULONG Index = LoadShared(Ring.WriteIndex) % kPictureSizeRingEntries;
  const ULONGLONG Bits = LoadShared(Ring.Sum) * 8;
  // A non-zero entry under WriteIndex means the ring has wrapped; otherwise Index entries exist,
  // so 10 records give Sum × 8 / 10.
  if (LoadShared(Ring.Sizes[Index]) != 0) return Bits / kPictureSizeRingEntries;
  return Index == 0 ? 0 : Bits / Index;
}
