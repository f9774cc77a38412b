// The 32 stream slots through which deferred calls hand interrupt work to streams. Allocated and
// cleared at start; the slot operations and the streams' create and destroy steps fill it.
#pragma once

#include "platform/kernel/wdm.h"
#include "platform/ks/ks.h"

class CDevice;

constexpr int kStreamSlots = 32;
constexpr ULONG kPreviewSlotFirst = 0;   // raw video of inputs 0-7
constexpr ULONG kMainH264SlotFirst = 8;  // main H.264 streams of inputs 0-7
constexpr ULONG kSubH264SlotFirst = 16;  // secondary H.264 streams of inputs 0-7
constexpr ULONG kAudioSlotFirst = 24;    // audio of inputs 0-7
// Stream entries of the virtual pins: beyond the slot table, so no deferred call ever sees them.
constexpr ULONG kVirtualAudioStream = 32;
constexpr ULONG kVirtualVideoStream = 33;
constexpr bool IsVirtualStream(ULONG Stream) { return Stream >= kVirtualAudioStream; }

// Slot states.
constexpr ULONG kSlotFree = 0;      // free, or registered and not yet acquired
constexpr ULONG kSlotAcquired = 1;  // acquired, not delivering
constexpr ULONG kSlotPaused = 2;
constexpr ULONG kSlotRunning = 3;

// The context the class driver attaches to every cloned stream pointer of a capture pin. Packed
// to 4 bytes so it fits the 54-byte clone context; the 64-bit fields are reached only through the
// structure, never through a pointer of their own.
#pragma pack(push, 4)
struct PendingBufferEntry {
  LIST_ENTRY Links;
  PKSSTREAM_POINTER StreamPointer;
  PUCHAR Destination;  // the stream header's data; a preview slot gets the completed buffer's index byte
  ULONG FilledLength;
  ULONGLONG SequenceNumber;
  UCHAR Done;
  UCHAR Discontinuity;
};
#pragma pack(pop)
constexpr ULONG kPendingBufferEntryContextSize = 54;
static_assert(sizeof(PendingBufferEntry) <= kPendingBufferEntryContextSize);

// The per-event work of the media pipeline: one call per deferred call, given the first queued
// buffer of every paused or running slot. All out arrays are zero on entry; a slot whose done flag
// comes back 1 is completed.
using InterruptWorkRoutine = void (*)(PKSPIN* Pins, PKSSTREAM_POINTER* StreamPointers, PVOID Reserved1,
                                      PVOID Reserved2, PUCHAR* Destinations, ULONG* FilledLengths,
                                      ULONGLONG* SequenceNumbers, UCHAR* DoneFlags, UCHAR* Discontinuities,
                                      CDevice* Device, ULONG Status, ULONG Value);

struct StreamSlotTable {
  ULONG nRegistered;
  ULONG nActive;
  InterruptWorkRoutine pfnInterruptWork;
  PKSPIN pPin[kStreamSlots];
  ULONG nState[kStreamSlots];
  PKSPIN_LOCK pLock[kStreamSlots];
  PLIST_ENTRY pPendingList[kStreamSlots];
  PLIST_ENTRY pCompletedList[kStreamSlots];
  PKSEMAPHORE pSemaphore[kStreamSlots];
};
