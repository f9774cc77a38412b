/*
 * Completes one preview buffer. TW5864_FillPreviewFrame sets the header flags, stamps the time
 * through the shared presentation-time generator and writes the KS_FRAME_INFO extension before
 * copying the picture. The interrupt side stores in the Destination byte which buffer or half the
 * engine filled. SourceOf turns that bit and the stream's slot into a frame-buffer address, and
 * CopyPicture converts it to YV12 only when the source holds the negotiated size. A flush
 * discontinuity returns the buffer empty and passes its discontinuity to the next buffer through
 * DiscontinuityPending.
 */
#include "driver/pipeline/preview/preview_fill.h"
#include "driver/pipeline/delivery_counters.h"

#include "driver/core/device.h"
#include "driver/core/shared_words.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/preview/presentation_time.h"
#include "driver/hw/board.h"
#include "driver/primitives/yv12_conversion.h"

namespace {

constexpr ULONG kPreviewSlots = 8;
constexpr ULONG kFrameInfoSize = sizeof(KS_FRAME_INFO);

struct SourcePicture {
  const UCHAR* Data;
  ULONG Size;
};

// The frame buffer (or half of it) the engine filled for this preview slot: four-input board
// B(2j) when the bit is set, B(2j + 1) when clear; eight-input board the first half of B(j) when
// set, the second when clear.
SourcePicture SourceOf(const CDevice* device, ULONG slot, UCHAR bufferBit) {
  // Slots 8 and above give an empty source, which CopyPicture turns into 0 bytes.
  if (slot >= kPreviewSlots) return {nullptr, 0};
  const FrameBuffer* buffers = device->m_FrameBuffers[0];
  const ULONG first = bufferBit & 1;
  if (TW5864_IsEightInputBoard(device)) {
    const FrameBuffer& shared = buffers[slot];
    if (shared.VirtualAddress == nullptr) return {nullptr, 0};
    const ULONG offset = first ? 0 : tw5864::kHalfBufferOffset;
    // Each half of the shared buffer is kHalfBufferOffset bytes long, so that length is also the
    // size the picture is checked against.
    return {static_cast<const UCHAR*>(shared.VirtualAddress) + offset, tw5864::kHalfBufferOffset};
  }
  // Slot 2 reads buffer 4 when the bit is set and buffer 5 when it is clear.
  const FrameBuffer& own = buffers[2 * slot + 1 - first];
  return {static_cast<const UCHAR*>(own.VirtualAddress), own.Size};
}

void StampPresentationTime(StreamContext* stream, ULONG filledLength, PKSSTREAM_HEADER header) {
  // Without a clock, time and duration are marked invalid and zeroed, and Timing is not advanced.
  if (stream->Clock == nullptr) {
    header->OptionsFlags &= ~(KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
    header->PresentationTime.Time = 0;
    header->Duration = 0;
    return;
  }
  header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
  const LONGLONG clockTime = stream->Clock->GetTime();
  // The standard is read again for each buffer, so a changed standard alters the nominal rate from
  // the next buffer on while no detected rate is trusted.
  const ULONG standard = ReadULongAcquire(&stream->Device->m_nAnalogVideoDecoderStandardProperty);
  const ULONG rate = TW5864_PresentationFrameRate(stream->Timing, standard);
  const PresentationStamp stamp = TW5864_NextPresentationTime(stream->Timing, clockTime, TW5864_FrameStepForRate(rate),
                                                              filledLength, kPreviewPresentationRules);
  header->PresentationTime.Time = stamp.Time;
  header->Duration = stamp.Duration;
}

void WriteFrameInfo(const StreamContext* stream, ULONGLONG sequence, PKSSTREAM_HEADER header) {
  // The extension sits directly after the header, so a header without room for it gets no frame
  // information.
  if (header->Size < sizeof(KSSTREAM_HEADER) + kFrameInfoSize) return;  // no room for the extension
  auto* info = reinterpret_cast<PKS_FRAME_INFO>(header + 1);
  info->ExtendedHeaderSize = kFrameInfoSize;
  info->dwFrameFlags = 0;
  // A Sequence of 0 falls back to the stream's current picture count.
  info->PictureNumber = static_cast<LONGLONG>(sequence != 0 ? sequence : LoadShared(stream->PictureCount));
  // Pairs with MarkDrops on the interrupt side, which records the drop count against the same
  // sequence number.
  info->DropCount = static_cast<LONGLONG>(DropsBefore(stream->DropMarks, sequence, LoadShared(stream->DropCount)));
}

// The picture the pin negotiated, converted from the chip's 4:2:0 layout; 0 bytes when the
// source does not hold a picture that large.
ULONG CopyPicture(const VideoPinContext* pin, SourcePicture source, PUCHAR buffer, ULONG bufferSize) {
  const ULONG width = pin->Width > 0 ? static_cast<ULONG>(pin->Width) : 0;
  // A negative (top-down) height counts by its magnitude, and a non-positive width gives 0 bytes;
  // 704 x 480 needs 506880 source bytes.
  const ULONG height = static_cast<ULONG>(pin->Height < 0 ? -pin->Height : pin->Height);
  const ULONGLONG pictureBytes = static_cast<ULONGLONG>(width) * height * 3 / 2;
  if (source.Data == nullptr || pictureBytes == 0 || pictureBytes > source.Size) return 0;
  return ConvertChip420ToYv12(source.Data, width, height, buffer, bufferSize);
}

}  // namespace

void TW5864_FillPreviewFrame(StreamContext* Stream, PUCHAR Destination, ULONG FilledLength, ULONG /*FrameCount*/,
                             PUCHAR Buffer, ULONG BufferSize, ULONGLONG Sequence, UCHAR Discontinuity,
                             PKSSTREAM_HEADER Header) {
  // The flags are assigned rather than ORed, so none from an earlier use of the header survive.
  Header->OptionsFlags = KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
  // A restart discontinuity from the interrupt, or one held back by an earlier flush, marks this
  // buffer; the pending one is consumed.
  if (Stream->DiscontinuityPending || (Discontinuity & kRestartDiscontinuity) != 0) {
    Header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    Stream->DiscontinuityPending = FALSE;
  }
  StampPresentationTime(Stream, FilledLength, Header);
  WriteFrameInfo(Stream, Sequence, Header);

  Header->DataUsed = 0;
  // A flushed buffer keeps its time and frame information but carries no data, and its
  // discontinuity moves to the next buffer.
  if ((Discontinuity & kFlushDiscontinuity) != 0) {
    Header->OptionsFlags &= ~KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY;
    Stream->DiscontinuityPending = TRUE;
    return;
  }
  if (Destination == nullptr || Buffer == nullptr) return;
  const UCHAR bufferBit = *Destination;  // read before the picture overwrites it
  const SourcePicture source = SourceOf(Stream->Device, Stream->StreamSlot, bufferBit);
  Header->DataUsed = CopyPicture(reinterpret_cast<const VideoPinContext*>(Stream), source, Buffer, BufferSize);
  // Only buffers that received a picture count in the slot's delivered-frame property.
  if (Header->DataUsed != 0) TW5864_CountDelivery(Stream->Device->m_nCustomPreviewVideoFrameCountsProperty, Stream->StreamSlot);
}
