#include "driver/pipeline/encoder/rate_control.h"

namespace {

constexpr ULONGLONG kDeadBandBits = 1024;  // closer than this to the target: leave the QP alone
constexpr ULONG kBandHalfWidth = 4;
constexpr ULONG kBandPatience = 30;  // pictures pinned at a band edge before the centre moves
constexpr ULONG kCentreFloorBand = 12;    // the centre stays above 12 + 4
constexpr ULONG kCentreCeilingBand = 42;  // and below 42 - 4

// The QP sits at the band edge: after enough pictures there, move the centre one step down
// (Lower) or up.
void PressBandEdge(EncoderStream& Stream, bool Lower) {
  if (++Stream.BandCounter <= kBandPatience) return;
  Stream.BandCounter = 0;
  if (Lower && Stream.CentreQp - kBandHalfWidth > kCentreFloorBand) --Stream.CentreQp;
  if (!Lower && Stream.CentreQp + kBandHalfWidth < kCentreCeilingBand) ++Stream.CentreQp;
}

}  // namespace

void AdjustQpForTarget(EncoderStream& Stream, ULONGLONG AverageBits) {
  if (AverageBits == 0) return;
  const ULONGLONG Target = Stream.TargetBitsPerPicture;
  if (Target > AverageBits + kDeadBandBits) {
    // Pictures are smaller than wanted: finer quantisation.
    if (Stream.CurrentQp > Stream.CentreQp - kBandHalfWidth) {
      --Stream.CurrentQp;
      Stream.BandCounter = 0;
    } else {
      PressBandEdge(Stream, true);
    }
  } else if (AverageBits >= kDeadBandBits && Target < AverageBits - kDeadBandBits) {
    if (Stream.CurrentQp < Stream.CentreQp + kBandHalfWidth) {
      ++Stream.CurrentQp;
      Stream.BandCounter = 0;
    } else {
      PressBandEdge(Stream, false);
    }
  }
}
