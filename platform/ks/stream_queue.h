// A pin's queue of frames with its leading edge and clones: the stream pointer rules.
//
// Frames are kept in arrival order. The leading edge stands on the oldest frame it has not passed;
// a clone holds its frame until it is deleted or advanced. A frame completes when the leading edge
// has passed it and no clone holds it; its request completes with its last frame.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "platform/kernel/spin_lock.h"
#include "platform/ks/object_header.h"
#include "platform/ks/stream_request.h"

namespace ksim::ks {

class StreamPointerImpl {
 public:
  StreamPointerImpl(PinImpl* pin, bool leading_edge);
  ~StreamPointerImpl();
  StreamPointerImpl(const StreamPointerImpl&) = delete;
  StreamPointerImpl& operator=(const StreamPointerImpl&) = delete;

  PKSSTREAM_POINTER ks() { return &embedded_.object; }

  PinImpl* pin;
  bool leading_edge;
  Frame* frame = nullptr;
  bool locked = false;
  PFNKSSTREAMPOINTER cancel_callback = nullptr;
  std::unique_ptr<std::uint8_t[]> context;
  std::list<StreamPointerImpl*>::iterator position;
  int pinned = 0;          // a cancel callback is running on it
  bool deleted = false;    // deleted while pinned

 private:
  Embedded<KSSTREAM_POINTER> embedded_;
};

class StreamQueue {
 public:
  StreamQueue(PinImpl* pin, bool output);
  ~StreamQueue();
  StreamQueue(const StreamQueue&) = delete;
  StreamQueue& operator=(const StreamQueue&) = delete;

  PKSPIN_LOCK lock() { return &lock_; }

  // With the lock held.
  void AppendLocked(std::unique_ptr<StreamRequest> request);
  bool LeadingEdgeHasFrameLocked() {
    SkipPassedLocked();
    return edge_ != frames_.end();
  }
  std::uint64_t progressLocked() const { return progress_; }
  // While Process runs, the leading edge stays on its frame even when that frame is cancelled, so
  // the driver never sees it move under it; afterwards it moves on (Settle).
  void SetProcessingLocked(bool processing) { processing_ = processing; }
  void Settle();

  PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state);
  NTSTATUS Clone(StreamPointerImpl* source, PFNKSSTREAMPOINTER cancel, ULONG context_size,
                 PKSSTREAM_POINTER* clone);
  NTSTATUS Advance(StreamPointerImpl* pointer);
  NTSTATUS AdvanceOffsets(StreamPointerImpl* pointer, ULONG in_used, ULONG out_used, bool eject);
  NTSTATUS Lock(StreamPointerImpl* pointer);
  void Unlock(StreamPointerImpl* pointer, bool eject);
  void Delete(StreamPointerImpl* pointer);
  void SetStatus(StreamPointerImpl* pointer, NTSTATUS status);
  PKSSTREAM_POINTER FirstClone();
  PKSSTREAM_POINTER NextClone(StreamPointerImpl* pointer);

  // Completes the frames the leading edge has not reached (entering STOP).
  void FlushUnprocessed();
  // Cancels the frames of the matching requests (all when no file is given): frames not yet
  // handed out complete at once, held ones are marked and their clones' cancel routines run.
  void Cancel(const void* file);
  // At close: releases whatever clones the driver still holds.
  void ReleaseAllClones();
  std::size_t FrameCount();

 private:
  using Finished = std::vector<std::unique_ptr<StreamRequest>>;

  void FinishIfDoneLocked(Frame* frame, Finished* finished);
  void SkipPassedLocked();
  void PointAtLocked(StreamPointerImpl* pointer, Frame* frame);
  void MoveLeadingLocked(Frame* frame, Finished* finished);
  void SettleLeadingLocked(Finished* finished);
  NTSTATUS AdvanceLocked(StreamPointerImpl* pointer, Finished* finished);
  void ReleaseCloneLocked(StreamPointerImpl* pointer, Finished* finished);
  static void CompleteAll(Finished& finished);
  void RunCancelCallbacks(std::vector<StreamPointerImpl*>& pinned);

  PinImpl* pin_;
  bool output_;
  KSPIN_LOCK lock_ = 0;
  std::list<Frame*> frames_;
  std::list<Frame*>::iterator edge_;
  std::list<std::unique_ptr<StreamRequest>> requests_;
  std::list<StreamPointerImpl*> clones_;
  StreamPointerImpl leading_;
  std::uint64_t progress_ = 0;  // moves of the leading edge
  bool processing_ = false;
};

}  // namespace ksim::ks
