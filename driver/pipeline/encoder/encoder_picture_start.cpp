/*
 * Programs the H.264 engine for one picture of a stream and starts it, using the stream's table
 * entry. It derives the macroblock grid, the picture-mode bits and the QP from that entry. It
 * renders the slice header into scratch only to learn where in its last word it ends. It then
 * writes the reference pair, input slot, QP and motion-search registers and pulses the start bit.
 * Afterwards it flips the reference parity and advances the GOP position, which wraps to 0 so that
 * the next picture is IDR. It records the stream in the current-picture word and zeroes the tick
 * count the watchdog counts from.
 */
#include "driver/pipeline/encoder/encoder_picture_start.h"

#include <iterator>

#include "driver/hw/register_access.h"
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/encoder/encoder_settings.h"
#include "driver/pipeline/encoder/h264_headers.h"
#include "driver/core/shared_words.h"

namespace {

using namespace tw5864;

// Indexed by QP; EncoderLambda clamps any QP above 51 to the last entry.
constexpr UCHAR kLambdaByQp[] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,
                                     2,  2,  3,  3,  3,  4,  4,  4,  5,  6,  6,  7,  8,  9,  10, 11, 13, 14,
                                     16, 18, 20, 23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};
constexpr ULONG kQpCount = std::size(kLambdaByQp);
static_assert(kQpCount == 52);
constexpr ULONG kCostScale = 32;
// 30 rows of 16 lines is 480 lines; 40 columns of 16 pixels is 640 pixels.
constexpr ULONG kFullHeightMacroblocks = 30;
constexpr ULONG kFullWidthMacroblocks = 40;
constexpr ULONG kIdrMacroblockMode = 8;
constexpr ULONG kPMacroblockMode = 0xAC;
constexpr ULONG kSearchWithCost = 0x70;
constexpr ULONG kSearchPlain = 0x60;

void Write(CDevice* Device, ULONG Offset, ULONG Value) { TW5864_WriteRegister(Device, Offset, Value); }
ULONG Bit(ULONG Word, ULONG Index) { return (Word >> Index) & 1; }

// Full-height pictures are interlaced unless the input's deinterlacing is on; smaller ones are
// scaled, with a narrower variant below 40 macroblocks.
ULONG PictureModeBits(CDevice* Device, ULONG Input, ULONG WidthMbs, ULONG HeightMbs) {
  if (HeightMbs >= kFullHeightMacroblocks) {
    const ULONG Deinterlace =
        LoadShared(Device->m_nCustomAnalogVideoDeinterlaceTypeProperty[Input]) & kSettingValueMask;
    return Deinterlace != 0 ? 0x002 : 0;
  }
  return WidthMbs >= kFullWidthMacroblocks ? 0x140 : 0x150;
}

// The slice header's length decides where in its first word the engine starts writing.
ULONG SliceHeaderBitOffset(const EncoderStream& Stream, bool Idr) {
  UCHAR Scratch[kMaxSliceHeaderBytes];
  // A P picture carries its QP as a difference from the QP of the last IDR picture, so IdrQp must
  // already be updated for an IDR before this runs.
  const LONG QpDelta = Idr ? 0 : static_cast<LONG>(Stream.CurrentQp) - static_cast<LONG>(Stream.IdrQp);
  const ULONG Bits =
      TW5864_WriteSliceHeader(Scratch, Stream.GopPosition, 2 * Stream.GopPosition, QpDelta, !Idr, Idr);
  // Only the bit position within a 32-bit word is kept; for example, a 45-bit header gives an
  // offset of 13.
  return Bits % 32;
}

// The chip's mode word 0x20000 chooses the motion search and, for P pictures, the macroblock
// modes; main and secondary streams have their own bits. The bits are copied as the chip wants.
void ProgramMotionSearch(CDevice* Device, ULONG Qp, ULONG ModeBits, ULONG SearchBit) {
  if (Bit(ModeBits, SearchBit) != 0) {
    Write(Device, kEncoderMotionSearch, kSearchWithCost);
    Write(Device, kEncoderMotionSearchLambda, EncoderLambda(Qp));
  } else {
    Write(Device, kEncoderMotionSearch, kSearchPlain);
  }
}

ULONG ProgramPredictionModes(CDevice* Device, ULONG Qp, bool Secondary, bool Idr) {
  const ULONG F = TW5864_ReadRegister(Device, kEncoderModeBits);
  ProgramMotionSearch(Device, Qp, F, Secondary ? 22 : 6);
  if (Idr) return kIdrMacroblockMode;
  ProgramMotionSearch(Device, Qp, F, Secondary ? 23 : 7);
  // Copies bits 17, 19 and 21 of the mode word into bits 1, 0 and 4; the main stream at the next
  // line uses bits 1, 3 and 5 instead, so a word with only bit 3 set yields 0xAD.
  if (Secondary) return kPMacroblockMode | (Bit(F, 17) << 1) | Bit(F, 19) | (Bit(F, 21) << 4);
  return kPMacroblockMode | (F & 2) | Bit(F, 3) | (Bit(F, 5) << 4);
}

}  // namespace

// For example, a QP of 60 reads entry 51.
ULONG EncoderLambda(ULONG Qp) { return kLambdaByQp[Qp < kQpCount ? Qp : kQpCount - 1]; }

void TW5864_StartEncoderPicture(CDevice* Device, ULONG StreamIndex) {
  EncoderWorkArea& Area = EncoderAreaOf(Device);
  EncoderStream& Stream = Area.Streams[StreamIndex];
  const ULONG Input = InputOfEncoderStream(StreamIndex);
  const bool Secondary = IsSecondaryEncoderStream(StreamIndex);
  const bool Idr = Stream.GopPosition == 0;
  // A 704x480 stream gives 44x30 macroblocks and takes the full-height branch; a 352x240 stream
  // gives 22x15 and gets 0x150.
  const ULONG HeightMbs = Stream.Height / 16;
  const ULONG WidthMbs = Stream.Width / 16;
  const ULONG Qp = Stream.CurrentQp;

  Write(Device, kEncoderControl, 0x5F);
  // The keep mask preserves every bit that PictureModeBits does not own.
  Write(Device, kEncoderPictureMode,
        (TW5864_ReadRegister(Device, kEncoderPictureMode) & kEncoderPictureModeKeep) |
            PictureModeBits(Device, Input, WidthMbs, HeightMbs));
  // This must come before SliceHeaderBitOffset, which reads IdrQp.
  if (Idr) Stream.IdrQp = Qp;
  const ULONG BitOffset = SliceHeaderBitOffset(Stream, Idr);

  // The stream's two reference buffers (2 and 3 for a secondary stream) alternate between
  // reconstruction and reference.
  const ULONG Pair = Secondary ? 2 : 0;
  const ULONG Parity = Stream.ReferenceParity;
  Write(Device, kEncoderInputSelect, Input | 0x320);
  Write(Device, kEncoderMacroblocks, (WidthMbs << 8) | HeightMbs);
  // The reconstruction buffer goes in the low bits and the reference buffer at bit 12. Parity 0 on
  // a main stream gives 0x1000; parity 1 on a secondary stream gives 3 | 2<<12 = 0x2003.
  Write(Device, kEncoderReferenceBuffers, (Parity + Pair) | ((((~Parity) & 1) + Pair) << 12));
  // The slot after the pending one, masked to 2 bits: slot 1 gives 0x2000, and slot 3 wraps to 0.
  Write(Device, kEncoderFrameSlot, (static_cast<ULONG>(Stream.PendingInputFrame + 1) << 12) & 0x3000);
  // QP 26 with a bit offset of 13 gives 26 | (0x8D << 8) = 0x8D1A.
  Write(Device, kEncoderQpAndOffset, Qp | ((BitOffset | 0x80) << 8));
  Write(Device, kEncoderMotionCost, kCostScale * EncoderLambda(Qp));
  Write(Device, kEncoderQp, Qp);
  Write(Device, kEncoderPictureControl, 0);
  const ULONG MacroblockMode = ProgramPredictionModes(Device, Qp, Secondary, Idr);
  Write(Device, kEncoderMacroblockMode, MacroblockMode);
  Write(Device, kEncoderStart, kEncoderStartBit);
  // The start bit is pulsed: it is set, then cleared again.
  Write(Device, kEncoderStart, 0);

  Stream.ReferenceParity ^= 1;
  // With a GOP length of 30, position 29 wraps to 0, so the following picture is IDR.
  Stream.GopPosition = Stream.GopPosition + 1 >= Stream.GopLength ? 0 : Stream.GopPosition + 1;
  // Stores the index plus 1 so that 0 can mean the engine is idle; the watchdog masks this word
  // and subtracts 1 to find the stalled stream.
  StoreShared<ULONG>(Area.CurrentPicture, (StreamIndex + 1) | (Idr ? kCurrentIdrPicture : 0));
  StoreShared<ULONG>(Area.TickCount, 0);
}
