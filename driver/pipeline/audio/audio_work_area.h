// The audio path's part of the chip work area, and where the chip puts each input's audio blocks.
#pragma once

#include "platform/kernel/wdm.h"

constexpr ULONG kAudioInputs = 8;

// Each input's two 512-byte blocks, A and B, in the 1 MB common buffer: all A blocks side by side in
// one 4 KB area, all B blocks in another, near the buffer's end and so apart from each other and
// from the encoder's output at its start. Initialisation programs these addresses into the chip for
// all eight inputs; the audio branch of the event handler reads the blocks from them.
constexpr ULONG kAudioBlockBytes = 512;
constexpr ULONG kAudioBlockAreaA = 0xFB000;
constexpr ULONG kAudioBlockAreaB = 0xFD000;

constexpr ULONG TW5864_AudioBlockOffset(ULONG Input, bool BlockA) {
  return (BlockA ? kAudioBlockAreaA : kAudioBlockAreaB) + kAudioBlockBytes * Input;
}

struct AudioWorkArea {
  // The block each input last reported (1 block A, 0 block B); a report of the same block again is
  // a repeat and is ignored. Cleared when the block sequence restarts, which begins with block A.
  ULONG LastBlockBit[kAudioInputs];
};
