// The delivered-buffer counters the custom set reports per stream settings index (preview frames,
// audio blocks, encoded pictures), counted by the completion threads as buffers go back full.
#pragma once

#include <atomic>

#include "driver/core/device.h"

inline void TW5864_CountDelivery(ULONG (&Counters)[kSettingStreams], ULONG Index) {
  if (Index < static_cast<ULONG>(kSettingStreams)) std::atomic_ref<ULONG>(Counters[Index]).fetch_add(1, std::memory_order_relaxed);
}
