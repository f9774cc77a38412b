// The per-pin stream context shared by the pin dispatch (which owns it), the interrupt and
// completion machinery (which drives it) and the media pipeline (which fills its buffers). A video
// or audio pin context starts with a StreamContext, so the completion thread and the slot code
// can treat every capture pin alike.
#pragma once

#include "driver/core/drop_marks.h"
#include "driver/core/stream_slot_table.h"
#include "platform/kernel/wdm.h"
#include "platform/ks/ks.h"

struct StreamContext;

// Values of a completed buffer's discontinuity byte. A restart (format or state change) marks the
// buffer it reaches with DATADISCONTINUITY and delivers its data: dropping it would lose the first
// picture after every start, and with it the parameter sets of a compressed stream. Only the flush
// at stop returns a buffer empty, and then the next buffer carries the mark.
constexpr UCHAR kRestartDiscontinuity = 0x01;
constexpr UCHAR kFlushDiscontinuity = 0x80;

// A fill step: completes one stream header from a finished pending buffer. Arguments: the stream,
// the entry's destination and filled length, the stream's frame count, the header's data and
// frame extent, the entry's sequence number and discontinuity byte, and the header itself.
using StreamFillRoutine = void (*)(StreamContext* Stream, PUCHAR Destination, ULONG FilledLength, ULONG FrameCount,
                                   PUCHAR Buffer, ULONG BufferSize, ULONGLONG SequenceNumber, UCHAR Discontinuity,
                                   PKSSTREAM_HEADER Header);
// A stream operation of the pin state machine.
using StreamOperation = NTSTATUS (*)(StreamContext* Stream, PKSPIN Pin);

// What the media pipeline supplies for a capture stream: the six operations that pin state changes
// run, and the fill step of each slot range.
struct StreamPipeline {
  StreamOperation Create;   // start the stream and register its slot
  StreamOperation Start;    // start the completion thread and acquire the slot
  StreamOperation Pause;    // slot state 2
  StreamOperation Run;      // slot state 3
  StreamOperation Stop;     // release the slot and end the completion thread
  StreamOperation Destroy;  // unregister the slot and stop the stream
  StreamFillRoutine FillPreview;     // slots 0-7
  StreamFillRoutine FillCompressed;  // slots 8-23
  StreamFillRoutine FillAudio;       // slots 24-31
};

// Presentation-time generator state (100 ns units, rates in frames per 1000 s).
struct PresentationTiming {
  LONGLONG LastClockTime;
  LONGLONG LastPresentationTime;
  ULONGLONG Accumulator;
  ULONG DriftCounter;
  ULONG DetectedRate;
  ULONG RateConfidence;  // 0-5
};

// Five counters, three 64-bit values and the first-frame flag, zeroed on every transition to a
// state other than RUN.
struct StreamStatistics {
  ULONG Counters[5];
  ULONGLONG Values[3];
  BOOLEAN FirstFrame;
};

struct StreamContext {
  class CDevice* Device;
  PKSPIN Pin;
  const StreamPipeline* Pipeline;
  ULONG StreamSlot;  // 0-31 for hardware streams; 32 for the virtual audio pin (no hardware stream)

  // Buffers waiting for the hardware, registered with the slot, and their lock.
  KSPIN_LOCK QueueLock;
  LIST_ENTRY PendingList;
  LIST_ENTRY CompletedList;

  // Completion thread.
  KSEMAPHORE Semaphore;
  BOOLEAN StopFlag;
  PKTHREAD CompletionThread;  // referenced while the thread runs
  ULONG FrameCount;           // the per-stream value handed to the fill step

  // Delivery state.
  BOOLEAN DiscontinuityPending;  // a buffer went back empty; the next one carries DATADISCONTINUITY
  UCHAR RestartFlag;             // set on format and state changes, moved into the next completion
  PIKSREFERENCECLOCK Clock;      // capture pins only, while the stream exists
  PresentationTiming Timing;
  ULONGLONG PictureCount;  // PictureNumber of the dropped-frames property
  ULONGLONG DropCount;     // completions that found no buffer
  DropMark DropMarks[kDropMarks];  // the drop count at each recent picture number
  StreamStatistics Statistics;
};

constexpr ULONG kLineBufferSize = 3072;
constexpr int kVideoWorkingBuffers = 6;

struct VideoPinContext {
  StreamContext Stream;  // first: the pin's Context points at both
  LONG Width;
  LONG Height;
  WORD BitCount;
  DWORD FourCC;
  LONG Stride;
  ULONG WorkingSize;        // width x height x 2
  ULONG WorkingSizePadded;  // working size + 32
  ULONG FrameSize;          // width x height x bit count / 8 (AverageFrameSize)
  LONGLONG AvgTimePerFrame;
  BOOLEAN TopDown;
  PUCHAR LineBuffer;                           // kLineBufferSize bytes of non-paged pool
  PVOID WorkingBuffers[kVideoWorkingBuffers];  // owned by the pin, freed at close
};

constexpr ULONG kAudioStagingSize = 40960;

struct AudioPinContext {
  StreamContext Stream;  // first: the pin's Context points at both
  WORD Channels;
  WORD BitsPerSample;
  ULONG SamplesPerSecond;
  ULONG ChunkSize;
  PUCHAR Staging;  // kAudioStagingSize bytes, zeroed
  ULONGLONG Cursors[3];
  ULONGLONG SampleCounters[2];
  // Virtual audio pin: the bytes already in the head buffer, when the last block of 1024 frames
  // was pushed, and the source rate detected from those pushes (0: none yet).
  ULONG VirtualFillLevel;
  LONGLONG VirtualLastBlockTime;
  ULONG VirtualSourceRate;
};

inline StreamContext* StreamOf(PKSPIN Pin) { return static_cast<StreamContext*>(Pin->Context); }
