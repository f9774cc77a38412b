#include "driver/pipeline/audio/audio_packetiser.h"

#include <cstring>

void TW5864_AccumulateAudio(AudioPinContext& Pin, const SHORT* Samples, ULONG Count) {
  ULONGLONG& level = AccumulatedBytes(Pin);
  // A packet leaves as soon as it is whole, so a block always fits; the bound only guards the
  // staging buffer.
  const ULONGLONG room = level < kAudioStagingSize ? kAudioStagingSize - level : 0;
  const ULONGLONG bytes = static_cast<ULONGLONG>(Count) * sizeof(SHORT);
  const ULONGLONG taken = bytes < room ? bytes : room;
  std::memcpy(Pin.Staging + level, Samples, taken);
  level += taken;
}

bool TW5864_AudioPacketReady(AudioPinContext& Pin) { return AccumulatedBytes(Pin) >= TW5864_AudioPacketBytes(Pin); }

void TW5864_TakeAudioPacket(AudioPinContext& Pin, PUCHAR Destination) {
  const ULONG packet = TW5864_AudioPacketBytes(Pin);
  ULONGLONG& level = AccumulatedBytes(Pin);
  if (level < packet) return;
  if (Destination != nullptr) std::memcpy(Destination, Pin.Staging, packet);
  std::memmove(Pin.Staging, Pin.Staging + packet, level - packet);
  level -= packet;
}
