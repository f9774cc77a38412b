// The fill step of the H.264 slots: turns what the completion wrote into one Annex B access unit.
//
// The completion left h header bytes (already escaped), the length word L and D payload bytes.
// The payload is escaped into place over the length word. So that no start code can form across
// the seam, the escape pass starts on the header's last two bytes (copied unchanged, since no
// escape can fire within the first two bytes) and carries their zero count into the payload.
// The payload's trailing zero bytes lie after the stop bit: they are left out so they cannot
// draw escape bytes, and the three zero bytes written after the data end the NAL unit instead.
//
// When the copy block cannot be allocated the buffer goes back empty, never half written: it is
// counted in the stream's empty deliveries, the next buffer carries DATADISCONTINUITY and the next
// picture is an IDR picture, so the decoder does not predict from the lost one.
#include <cstring>

#include "driver/pipeline/encoder/compressed_timing.h"
#include "driver/pipeline/delivery_counters.h"
#include "driver/pipeline/encoder/encoder_completion.h"
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/pipeline/encoder/picture_size_ring.h"
#include "driver/core/shared_words.h"
#include "driver/pipeline/encoder_control.h"
#include "driver/primitives/emulation_prevention.h"
#include "platform/ks/ks.h"

namespace {

constexpr ULONG kLengthWordBytes = 4;
constexpr ULONG kTailReserve = 8;  // the escape pass stops this far before the buffer's end
constexpr ULONG kSeamBytes = 2;    // header bytes the escape pass starts on
constexpr ULONG kEndZeros = 3;
constexpr ULONG kFrameInfoSize = sizeof(KS_FRAME_INFO);

ULONG TakeDiscontinuityOption(StreamContext& Stream) {
  if (!Stream.DiscontinuityPending) return 0;
  Stream.DiscontinuityPending = FALSE;
  return KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
}

void WriteFrameInfo(PKSSTREAM_HEADER Header, ULONGLONG SequenceNumber, const StreamContext& Stream) {
  if (Header->Size < sizeof(KSSTREAM_HEADER) + kFrameInfoSize) return;
  KS_FRAME_INFO* Info = reinterpret_cast<KS_FRAME_INFO*>(Header + 1);
  Info->ExtendedHeaderSize = kFrameInfoSize;
  Info->dwFrameFlags = 0;
  Info->PictureNumber =
      static_cast<LONGLONG>(SequenceNumber != 0 ? SequenceNumber : LoadShared(Stream.PictureCount));
  Info->DropCount =
      static_cast<LONGLONG>(DropsBefore(Stream.DropMarks, SequenceNumber, LoadShared(Stream.DropCount)));
}

// Options, time and frame information common to every buffer of the slot; true when the buffer
// is to carry data at all.
bool StampHeader(StreamContext& Stream, ULONG TimeFlags, ULONGLONG SequenceNumber, UCHAR Discontinuity,
                 PKSSTREAM_HEADER Header) {
  WriteFrameInfo(Header, SequenceNumber, Stream);
  Header->DataUsed = 0;
  if ((Discontinuity & kFlushDiscontinuity) != 0) {
    Header->OptionsFlags = TimeFlags;
    Stream.DiscontinuityPending = TRUE;
    return false;
  }
  Header->OptionsFlags = TakeDiscontinuityOption(Stream) | TimeFlags;
  if ((Discontinuity & kRestartDiscontinuity) != 0) Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
  return true;
}

EncoderStream* EncoderStreamOf(const StreamContext& Stream) {
  if (Stream.Device == nullptr || Stream.Device->m_pChipWorkArea == nullptr) return nullptr;
  if (Stream.StreamSlot < kMainH264SlotFirst || Stream.StreamSlot >= kMainH264SlotFirst + kEncoderStreams) {
    return nullptr;
  }
  return &EncoderAreaOf(Stream.Device).Streams[Stream.StreamSlot - kMainH264SlotFirst];
}

void CountEmptyDelivery(StreamContext& Stream) {
  Stream.DiscontinuityPending = TRUE;
  EncoderStream* Encoder = EncoderStreamOf(Stream);
  if (Encoder == nullptr) return;
  AddShared<ULONG>(Encoder->EmptyDeliveries, 1);
  StoreShared<ULONG>(Encoder->KeyFrameRequest, 1);
}

struct AccessUnit {
  ULONG DataUsed;
  bool Idr;
};

// Escapes the payload into place behind the header. False when the copy block is missing.
bool AssembleAccessUnit(PUCHAR Buffer, ULONG BufferSize, ULONG HeaderLength, AccessUnit* Unit) {
  Unit->DataUsed = 0;
  Unit->Idr = false;
  if (HeaderLength < kSeamBytes || BufferSize < kTailReserve || HeaderLength > BufferSize - kTailReserve) {
    return true;  // not even the header fits the rule: nothing to deliver
  }
  ULONG LengthWord = 0;
  std::memcpy(&LengthWord, Buffer + HeaderLength, kLengthWordBytes);
  Unit->Idr = (LengthWord & kLengthWordIdr) != 0;
  ULONG Payload = LengthWord & kLengthWordPayload;
  const PUCHAR PayloadStart = Buffer + HeaderLength + kLengthWordBytes;
  if (Payload > BufferSize - HeaderLength - kLengthWordBytes) Payload = BufferSize - HeaderLength - kLengthWordBytes;
  while (Payload > 0 && PayloadStart[Payload - 1] == 0) --Payload;

  Unit->DataUsed = HeaderLength;
  if (Payload == 0) return true;
  PUCHAR Block = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolCacheAligned, kSeamBytes + Payload, kDeviceTag));
  if (Block == nullptr) {
    Unit->DataUsed = 0;
    return false;
  }
  const ULONG Start = HeaderLength - kSeamBytes;
  std::memcpy(Block, Buffer + Start, kSeamBytes);
  std::memcpy(Block + kSeamBytes, PayloadStart, Payload);
  Unit->DataUsed = Start + TW5864_InsertEmulationPrevention(Buffer + Start, Block, kSeamBytes + Payload,
                                                            BufferSize - kTailReserve - Start);
  ExFreePoolWithTag(Block, kDeviceTag);
  return true;
}

// Three zero bytes end the NAL unit; the length is then kept in whole words.
ULONG TerminateAccessUnit(PUCHAR Buffer, ULONG DataUsed) {
  std::memset(Buffer + DataUsed, 0, kEndZeros);
  return (DataUsed + 3) & ~3u;
}

}  // namespace

void TW5864_FillCompressedFrame(StreamContext* Stream, PUCHAR Destination, ULONG HeaderLength, ULONG FrameCount,
                                PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber, UCHAR Discontinuity,
                                PKSSTREAM_HEADER Header) {
  (void)FrameCount;
  VideoPinContext& Pin = *reinterpret_cast<VideoPinContext*>(Stream);
  const ULONG TimeFlags = TW5864_StampCompressedTime(Pin, Header);
  if (!StampHeader(*Stream, TimeFlags, SequenceNumber, Discontinuity, Header)) return;
  if (Destination == nullptr || Buffer == nullptr || HeaderLength == 0) return;

  AccessUnit Unit;
  if (!AssembleAccessUnit(Buffer, BufferSize, HeaderLength, &Unit)) {
    CountEmptyDelivery(*Stream);
    return;
  }
  if (Unit.DataUsed == 0) return;
  if (Unit.Idr) Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
  Header->DataUsed = TerminateAccessUnit(Buffer, Unit.DataUsed);
  TW5864_CountDelivery(Stream->Device->m_nCustomEncoderVideoFrameCountsProperty, Stream->StreamSlot - 8);
  if (EncoderStream* Encoder = EncoderStreamOf(*Stream)) RecordPictureSize(Encoder->Sizes, Header->DataUsed);
}

void TW5864_FlushCompressedFrame(StreamContext* Stream, PUCHAR Destination, ULONG HeaderLength, ULONG FrameCount,
                                 PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber, UCHAR Discontinuity,
                                 PKSSTREAM_HEADER Header) {
  (void)Destination, (void)HeaderLength, (void)FrameCount, (void)Buffer, (void)BufferSize;
  VideoPinContext& Pin = *reinterpret_cast<VideoPinContext*>(Stream);
  const ULONG TimeFlags = TW5864_StampFlushedTime(Pin, Header);
  StampHeader(*Stream, TimeFlags, SequenceNumber, Discontinuity, Header);
}
