// Read-modify-write and polling helpers over the chip's registers, for the code that programs it
// step by step (initialisation, video start and stop).
#pragma once

#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

namespace tw5864_bits {

inline ULONG Read(CDevice* d, ULONG offset) { return TW5864_ReadRegister(d, offset); }
inline void Write(CDevice* d, ULONG offset, ULONG value) { TW5864_WriteRegister(d, offset, value); }
inline void SetBits(CDevice* d, ULONG offset, ULONG bits) { Write(d, offset, Read(d, offset) | bits); }
inline void ClearBits(CDevice* d, ULONG offset, ULONG bits) { Write(d, offset, Read(d, offset) & ~bits); }
// Replaces the bits of `mask` by those of `value`.
inline void WriteField(CDevice* d, ULONG offset, ULONG mask, ULONG value) {
  Write(d, offset, (Read(d, offset) & ~mask) | (value & mask));
}

// Polls until the register reads `expected`; a time-out is silent, as for every busy wait.
inline void PollUntil(CDevice* d, ULONG offset, ULONG expected) {
  for (ULONG i = 0; i < tw5864::kPollLimit && Read(d, offset) != expected; ++i) {
  }
}

inline void SetIndirectBits(CDevice* d, ULONG address, UCHAR bits) {
  TW5864_WriteIndirect(d, address, static_cast<UCHAR>(TW5864_ReadIndirect(d, address) | bits));
}

}  // namespace tw5864_bits
