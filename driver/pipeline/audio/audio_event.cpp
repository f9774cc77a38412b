// The audio branch of the board's event handler: takes each input's completed block into its
// pin's accumulation, compensating drift against the pin's clock, and completes the pin's first
// queued buffer with a packet whenever one is whole. Runs at DISPATCH_LEVEL under m_DpcLock.
#include "driver/core/device.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"
#include "driver/pipeline/audio/audio_block.h"
#include "driver/pipeline/audio/audio_packetiser.h"
#include "driver/pipeline/audio/rate_doubling.h"
#include "driver/pipeline/audio_control.h"

namespace {

void ClearLastBlockBits(CDevice* device) {
  if (device->m_pChipWorkArea == nullptr) return;  // a stopping card freed it
  for (ULONG& bit : device->m_pChipWorkArea->Audio.LastBlockBit) bit = 0;
}

// Records the block the input reported; false when it is the block it reported last time (the
// interrupt service hands every pending input's bit on until that input's own turn).
bool IsNewBlock(CDevice* device, ULONG input, ULONG blockBit) {
  if (device->m_pChipWorkArea == nullptr) return false;  // a stopping card freed it
  ULONG& last = device->m_pChipWorkArea->Audio.LastBlockBit[input];
  if (last == blockBit) return false;
  last = blockBit;
  return true;
}

const UCHAR* BlockOf(const CDevice* device, ULONG input, ULONG blockBit) {
  const ULONG offset = TW5864_AudioBlockOffset(input, blockBit != 0);
  if (device->m_pCommonBuffer == nullptr || device->m_nCommonBufferSize < offset + kAudioBlockBytes) return nullptr;
  return static_cast<const UCHAR*>(device->m_pCommonBuffer) + offset;
}

// The bytes this block contributes to the stream; a new stream (no block yet) starts its drift
// reference and an empty accumulation here. Without a clock there is nothing to keep pace with.
ULONG CountBlock(AudioPinContext& pin, LONGLONG now) {
  if (StreamBlocks(pin) == 0) {
    DriftReferenceTime(pin) = static_cast<ULONGLONG>(now);
    StreamBytes(pin) = 0;
    AccumulatedBytes(pin) = 0;
  }
  ULONG bytes = kAudioBlockNominalBytes;
  if (pin.Stream.Clock != nullptr) {
    const LONGLONG reference = static_cast<LONGLONG>(DriftReferenceTime(pin));
    bytes = TW5864_AudioBlockContribution(StreamBytes(pin), TW5864_ExpectedAudioBytes(reference, now));
  }
  StreamBlocks(pin) += 1;
  StreamBytes(pin) += bytes;
  return bytes;
}

void AccumulateBlock(AudioPinContext& pin, const UCHAR* block, ULONG bytes) {
  SHORT samples[kAudioBlockMostSamples];
  const ULONG count = TW5864_ReadAudioBlock(block, bytes, samples);
  if (pin.SamplesPerSecond == kAudioChipRate) {
    TW5864_AccumulateAudio(pin, samples, count);
  } else {
    SHORT doubled[2 * kAudioBlockMostSamples];
    TW5864_DoubleAudioRate(samples, count, doubled);
    TW5864_AccumulateAudio(pin, doubled, 2 * count);
  }
}

ULONG CapacityOf(PKSSTREAM_POINTER streamPointer, PUCHAR destination) {
  if (destination == nullptr || streamPointer->StreamHeader == nullptr) return 0;
  return streamPointer->StreamHeader->FrameExtent;
}

// Completes the slot's first buffer with the next packet. A buffer too small for it (or without
// data) goes back empty, marked as a break in the stream, and the packet is dropped: the samples
// behind it must not wait for a buffer that may never be large enough.
void CompletePacket(const InterruptWork& work, ULONG slot, AudioPinContext& pin, LONGLONG now) {
  StreamContext& stream = pin.Stream;
  PKSSTREAM_POINTER streamPointer = work.StreamPointers[slot];
  PUCHAR destination = work.Destinations[slot];
  const ULONG packet = TW5864_AudioPacketBytes(pin);
  const bool fits = CapacityOf(streamPointer, destination) >= packet;

  TW5864_TakeAudioPacket(pin, fits ? destination : nullptr);
  PacketCount(pin) += 1;
  work.SequenceNumbers[slot] = PacketCount(pin);
  work.Discontinuities[slot] = stream.RestartFlag | (fits ? 0 : 1);
  stream.RestartFlag = 0;
  work.FilledLengths[slot] = fits ? packet : 0;
  work.DoneFlags[slot] = 1;
  if (fits && stream.Clock != nullptr) {
    // The clock time at which the packet's last sample arrived: the samples still accumulated
    // came after it. The fill step stamps the packet from it, whatever its own latency.
    streamPointer->StreamHeader->PresentationTime.Time = now - TW5864_AudioBytesDuration(pin, AccumulatedBytes(pin));
  }
}

void TakeBlock(const InterruptWork& work, ULONG input, ULONG blockBit) {
  const ULONG slot = kAudioSlotFirst + input;
  PKSPIN kspin = work.Pins[slot];
  if (kspin == nullptr || kspin->Context == nullptr) return;
  AudioPinContext& pin = AudioPinOf(*StreamOf(kspin));
  const UCHAR* block = BlockOf(work.Device, input, blockBit);
  if (block == nullptr || pin.Staging == nullptr) return;

  const LONGLONG now = pin.Stream.Clock != nullptr ? pin.Stream.Clock->GetTime() : 0;
  const ULONG bytes = CountBlock(pin, now);
  if (work.StreamPointers[slot] == nullptr) {
    // Nobody to deliver to: the block is lost, and the next packet shows the break. It still
    // counted against the clock, so the stream goes on at its pace instead of stretching to
    // make up for it.
    pin.Stream.DropCount += 1;
    pin.Stream.RestartFlag = 1;
    return;
  }
  if (!TW5864_IsHardwareAudioFormat(pin)) return;
  AccumulateBlock(pin, block, bytes);
  if (TW5864_AudioPacketReady(pin)) CompletePacket(work, slot, pin, now);
}

}  // namespace

void TW5864_OnAudioEvent(const InterruptWork& Work, ULONG Value) {
  CDevice* device = Work.Device;
  const ULONG completed = Value & 0xFFFF;
  for (ULONG input = 0; input < kAudioInputs; ++input) {
    if ((completed & (1u << input)) == 0) continue;
    const ULONG blockBit = (Value >> (16 + input)) & 1;
    if (IsNewBlock(device, input, blockBit)) TakeBlock(Work, input, blockBit);
  }
  if (completed == 0) {
    // An audio event without a completed input: start the block sequence again, with block A.
    const ULONG control = TW5864_ReadRegister(device, tw5864::kAudioControl);
    TW5864_WriteRegister(device, tw5864::kAudioControl, control | tw5864::kAudioRestart);
    TW5864_WriteRegister(device, tw5864::kAudioControl, control & ~tw5864::kAudioRestart);
    ClearLastBlockBits(device);
  }
}

void TW5864_ResetAudioState(CDevice* Device) {
  // Under the deferred calls' lock: an audio event may still be finishing on another processor.
  KIRQL irql;
  KeAcquireSpinLock(&Device->m_DpcLock, &irql);
  ClearLastBlockBits(Device);
  KeReleaseSpinLock(&Device->m_DpcLock, irql);
}
