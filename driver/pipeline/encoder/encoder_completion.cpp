#include "driver/pipeline/encoder/encoder_completion.h"

#include <cstring>

#include "driver/core/stream_context.h"
#include "driver/pipeline/encoder/encoder_board.h"
#include "driver/pipeline/encoder/h264_headers.h"
#include "driver/core/shared_words.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/primitives/emulation_prevention.h"

namespace {

constexpr ULONG kNalPrefixBytes = 5;  // start code and NAL unit header, never escaped
constexpr ULONG kLengthWordBytes = 4;
constexpr ULONG kEngineWordMask = 0xFFFFF;

ULONG LoadBigEndian(const UCHAR* Bytes) {
  return (static_cast<ULONG>(Bytes[0]) << 24) | (static_cast<ULONG>(Bytes[1]) << 16) |
         (static_cast<ULONG>(Bytes[2]) << 8) | Bytes[3];
}

void StoreBigEndian(PUCHAR Bytes, ULONG Word) {
  for (int i = 0; i < 4; ++i) Bytes[i] = static_cast<UCHAR>(Word >> (24 - 8 * i));
}

// Where the headers go: the pin buffer, filled in order.
struct HeaderSink {
  PUCHAR Data;
  ULONG Capacity;
  ULONG Length;
  bool Overflow;
};

// Copies one NAL unit, escaping its body so no start code can appear inside it. Room for the
// worst case (an escape every two bytes) is asked for, so an escape never cuts a header short.
void AppendNal(HeaderSink& Sink, const UCHAR* Nal, ULONG Bytes) {
  const ULONG Body = Bytes - kNalPrefixBytes;
  if (Sink.Overflow || Sink.Capacity - Sink.Length < kNalPrefixBytes + Body + Body / 2) {
    Sink.Overflow = true;
    return;
  }
  std::memcpy(Sink.Data + Sink.Length, Nal, kNalPrefixBytes);
  Sink.Length += kNalPrefixBytes;
  Sink.Length += TW5864_InsertEmulationPrevention(Sink.Data + Sink.Length, Nal + kNalPrefixBytes, Body,
                                                  Sink.Capacity - Sink.Length);
}

// Parameter sets are kept as whole 32-bit words.
void PadToWord(HeaderSink& Sink) {
  while (!Sink.Overflow && Sink.Length % 4 != 0) {
    if (Sink.Length == Sink.Capacity) {
      Sink.Overflow = true;
      return;
    }
    Sink.Data[Sink.Length++] = 0;
  }
}

void AppendParameterSets(HeaderSink& Sink, const EncoderStream& Stream) {
  UCHAR Sequence[kMaxSequenceParameterSetBytes];
  AppendNal(Sink, Sequence, TW5864_WriteSequenceParameterSet(Sequence, Stream.Width, Stream.Height) / 8);
  PadToWord(Sink);
  UCHAR Picture[kMaxPictureParameterSetBytes];
  AppendNal(Sink, Picture, TW5864_WritePictureParameterSet(Picture, Stream.IdrQp) / 8);
  PadToWord(Sink);
}

// The slice header ends inside a word whose remaining bits the engine filled: that word keeps
// the header's leading bits and takes the rest from the engine's first word.
void AppendSliceHeader(HeaderSink& Sink, const EncoderStream& Stream, ULONG FrameNumber, bool Idr,
                       ULONG EngineFirstWord) {
  UCHAR Slice[kMaxSliceHeaderBytes] = {};
  const LONG QpDelta = static_cast<LONG>(Stream.CurrentQp) - static_cast<LONG>(Stream.IdrQp);
  const ULONG Bits = TW5864_WriteSliceHeader(Slice, FrameNumber, 2 * FrameNumber, QpDelta, !Idr, Idr);
  const ULONG Junction = Bits / 32;
  const ULONG HeaderBitsInJunction = Bits % 32;
  const ULONG HeaderMask = HeaderBitsInJunction == 0 ? 0 : ~0u << (32 - HeaderBitsInJunction);
  const ULONG Joined =
      (LoadBigEndian(Slice + 4 * Junction) & HeaderMask) | (EngineFirstWord & ~HeaderMask);
  StoreBigEndian(Slice + 4 * Junction, Joined);
  AppendNal(Sink, Slice, 4 * (Junction + 1));
}

// The bytes the pin buffer can take: the negotiated format size, and the buffer's own extent.
ULONG PinBufferCapacity(const VideoPinContext& Pin, PKSSTREAM_POINTER Buffer) {
  const ULONGLONG Width = static_cast<ULONGLONG>(Pin.Width < 0 ? -static_cast<LONGLONG>(Pin.Width) : Pin.Width);
  const ULONGLONG Height = static_cast<ULONGLONG>(Pin.Height < 0 ? -static_cast<LONGLONG>(Pin.Height) : Pin.Height);
  ULONGLONG Capacity = Width * Height * Pin.BitCount / 8;
  if (Buffer->StreamHeader != nullptr && Buffer->StreamHeader->FrameExtent < Capacity) {
    Capacity = Buffer->StreamHeader->FrameExtent;
  }
  return Capacity > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<ULONG>(Capacity);
}

// The GOP position was advanced when the picture started: step back to the picture's own index.
ULONG FrameNumberOf(const EncoderStream& Stream) {
  if (Stream.GopLength == 0) return 0;
  return (Stream.GopLength + Stream.GopPosition - 1) % Stream.GopLength;
}

// Writes headers, length word and payload at Data; returns the header length h, or 0 when even
// the headers do not fit.
ULONG CopyPicture(CDevice* Device, const EncoderStream& Stream, bool Idr, ULONG EngineBits, PUCHAR Data,
                  ULONG Capacity) {
  const UCHAR* Engine = static_cast<const UCHAR*>(Device->m_pCommonBuffer);
  if (Engine == nullptr) return 0;
  HeaderSink Sink = {Data, Capacity, 0, false};
  if (Idr) AppendParameterSets(Sink, Stream);
  AppendSliceHeader(Sink, Stream, FrameNumberOf(Stream), Idr, LoadBigEndian(Engine));
  if (Sink.Overflow || Capacity - Sink.Length < kLengthWordBytes) return 0;
  const ULONG HeaderLength = Sink.Length;

  const ULONG CommonBytes = Device->m_nCommonBufferSize != 0 ? Device->m_nCommonBufferSize : tw5864::kCommonBufferBytes;
  ULONG Payload = EnginePayloadBytes(EngineBits);
  if (Payload > CommonBytes - 4) Payload = CommonBytes - 4;
  if (Payload > Capacity - HeaderLength - kLengthWordBytes) Payload = Capacity - HeaderLength - kLengthWordBytes;
  const ULONG LengthWord = Payload | (Idr ? kLengthWordIdr : 0);
  std::memcpy(Data + HeaderLength, &LengthWord, kLengthWordBytes);
  std::memcpy(Data + HeaderLength + kLengthWordBytes, Engine + 4, Payload);
  return HeaderLength;
}

// Completes the slot's first buffer with the picture. A stream without a buffer loses it, and
// counts it: the picture numbers show the gap and the drop count says why.
void DeliverPicture(const InterruptWork& Work, ULONG StreamIndex, bool Idr, ULONG EngineBits) {
  const ULONG Slot = SlotOfEncoderStream(StreamIndex);
  PKSPIN Pin = Work.Pins[Slot];
  if (Pin == nullptr || StreamOf(Pin) == nullptr) return;
  VideoPinContext& Context = *reinterpret_cast<VideoPinContext*>(StreamOf(Pin));
  PKSSTREAM_POINTER Buffer = Work.StreamPointers[Slot];
  if (Buffer == nullptr) {
    AddShared<ULONGLONG>(Context.Stream.PictureCount, 1);
    AddShared<ULONGLONG>(Context.Stream.DropCount, 1);
    return;
  }
  const EncoderStream& Stream = EncoderAreaOf(Work.Device).Streams[StreamIndex];

  ULONG HeaderLength = 0;
  if (Work.Destinations[Slot] != nullptr) {
    HeaderLength = CopyPicture(Work.Device, Stream, Idr, EngineBits, Work.Destinations[Slot],
                               PinBufferCapacity(Context, Buffer));
  }
  Work.FilledLengths[Slot] = HeaderLength;
  Work.SequenceNumbers[Slot] = AddShared<ULONGLONG>(Context.Stream.PictureCount, 1);
  MarkDrops(Context.Stream.DropMarks, Work.SequenceNumbers[Slot], LoadShared(Context.Stream.DropCount));
  Work.Discontinuities[Slot] = ExchangeShared<UCHAR>(Context.Stream.RestartFlag, 0);
  Work.DoneFlags[Slot] = 1;
}

}  // namespace

ULONG EnginePayloadBytes(ULONG EngineBits) {
  // Whole words up to and including the one with the last bit, less the first word.
  const ULONG Bytes = (((EngineBits + 32) >> 5) << 2) & kEngineWordMask;
  return Bytes < 4 ? 0 : Bytes - 4;
}

void TW5864_CompleteEncoderPicture(const InterruptWork& Work, ULONG EngineBits) {
  EncoderWorkArea& Area = EncoderAreaOf(Work.Device);
  const ULONG Picture = LoadShared(Area.CurrentPicture);
  const ULONG Number = Picture & kCurrentPictureStream;
  if (Number >= 1 && Number <= kEncoderStreams) {
    DeliverPicture(Work, Number - 1, (Picture & kCurrentIdrPicture) != 0, EngineBits);
    Area.Streams[Number - 1].PendingInputFrame = kNoInputFrame;
  }
  StoreShared<ULONG>(Area.CurrentPicture, 0);
  StoreShared<ULONG>(Area.TickCount, 0);
}
