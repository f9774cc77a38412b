/*
 * Implements the stream pointer rules over a pin's frame list, with every change made under one
 * spin lock. AppendLocked adds a request's frames to frames_, and edge_ tracks the oldest frame
 * the leading edge has not passed. The leading edge leading_ stands on one frame, and each clone
 * counts a reference on the frame it holds. A frame finishes, meaning it is erased and counted by
 * its request, once it is passed, unreferenced and not under the leading edge. Requests whose last
 * frame finishes are gathered into a local Finished list, and Complete runs on them only after the
 * lock is released.
 */
#include "platform/ks/stream_queue.h"

#include <algorithm>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/lock_order.h"
#include "platform/ks/live_objects.h"
#include "platform/ks/pin.h"
#include "platform/ks/spin_guard.h"

namespace ksim::ks {

// Only clones are counted as live stream pointers, because the leading edge is a member of the
// queue and lives as long as it does.
StreamPointerImpl::StreamPointerImpl(PinImpl* owner, bool is_leading_edge) : pin(owner), leading_edge(is_leading_edge) {
  InitializeEmbedded(embedded_, ObjectKind::kStreamPointer, this);
  embedded_.object.Pin = owner->ks();
  if (!leading_edge) CountCreated(LiveKind::kStreamPointer);
}

StreamPointerImpl::~StreamPointerImpl() {
  if (!leading_edge) CountDestroyed(LiveKind::kStreamPointer);
}

// frames_ starts empty, so edge_ starts at end(), which means no unpassed frame.
StreamQueue::StreamQueue(PinImpl* pin, bool output) : pin_(pin), output_(output), leading_(pin, true) {
  KeInitializeSpinLock(&lock_);
  edge_ = frames_.end();
}

StreamQueue::~StreamQueue() { lock_order::ForgetRange(&lock_, sizeof lock_); }

// Both offsets are reset on every move. For extent 4096 and DataUsed 1000, OffsetOut covers 4096
// bytes and OffsetIn covers 1000. Offset points at OffsetOut on an output queue and at OffsetIn
// otherwise.
void StreamQueue::PointAtLocked(StreamPointerImpl* pointer, Frame* frame) {
  pointer->frame = frame;
  KSSTREAM_POINTER& ks = *pointer->ks();
  ks.OffsetIn = KSSTREAM_POINTER_OFFSET{};
  ks.OffsetOut = KSSTREAM_POINTER_OFFSET{};
  if (frame == nullptr) {
    ks.StreamHeader = nullptr;
    ks.Offset = nullptr;
    return;
  }
  ks.StreamHeader = frame->header;
  ks.OffsetOut.Data = frame->data;
  ks.OffsetOut.Count = ks.OffsetOut.Remaining = frame->extent;
  ks.OffsetIn.Data = frame->data;
  ks.OffsetIn.Count = ks.OffsetIn.Remaining = frame->header->DataUsed;
  ks.Offset = output_ ? &ks.OffsetOut : &ks.OffsetIn;
}

// Leaves edge_ on the first frame not yet passed, or at end().
void StreamQueue::SkipPassedLocked() {
  while (edge_ != frames_.end() && (*edge_)->passed) ++edge_;
}

// When every earlier frame was passed, or there were none, the request's first frame becomes the
// edge. Each frame keeps its own list iterator so FinishIfDoneLocked can erase it directly.
void StreamQueue::AppendLocked(std::unique_ptr<StreamRequest> request) {
  bool edge_at_end = edge_ == frames_.end();
  for (Frame& frame : request->frames()) {
    frames_.push_back(&frame);
    frame.position = std::prev(frames_.end());
    if (edge_at_end) {
      edge_ = frame.position;
      edge_at_end = false;
    }
  }
  requests_.push_back(std::move(request));
}

// The old frame is checked only after the edge has left it, because FinishIfDoneLocked refuses the
// frame the leading edge stands on.
void StreamQueue::MoveLeadingLocked(Frame* frame, Finished* finished) {
  Frame* previous = leading_.frame;
  if (previous == frame) return;
  PointAtLocked(&leading_, frame);
  if (previous != nullptr) FinishIfDoneLocked(previous, finished);
}

// While Process runs, or while the edge's frame is still unpassed, the edge stays put. It moves
// only off a frame that was cancelled or flushed.
void StreamQueue::SettleLeadingLocked(Finished* finished) {
  if (processing_ || leading_.frame == nullptr || !leading_.frame->passed) return;
  SkipPassedLocked();
  MoveLeadingLocked(edge_ != frames_.end() ? *edge_ : nullptr, finished);
}

void StreamQueue::Settle() {
  Finished finished;
  {
    SpinGuard guard(&lock_);
    SettleLeadingLocked(&finished);
  }
  CompleteAll(finished);
}

// The done flag makes this run at most once per frame, so each frame is erased and counted by its
// request only once.
void StreamQueue::FinishIfDoneLocked(Frame* frame, Finished* finished) {
  // The leading edge holds the frame it stands on, as a clone does.
  if (frame->done || !frame->passed || frame->clone_references != 0 || frame == leading_.frame) return;
  frame->done = true;
  frames_.erase(frame->position);
  if (!frame->request->FrameDone(*frame)) return;
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    if (it->get() == frame->request) {
      finished->push_back(std::move(*it));
      requests_.erase(it);
      return;
    }
  }
}

// Callers hold no lock here, so a completion callback may call back into the queue.
void StreamQueue::CompleteAll(Finished& finished) {
  for (auto& request : finished) request->Complete();
  finished.clear();
}

// Moving the edge to the oldest unpassed frame may finish the frame it left. It returns null, with
// locked untouched, when no frame is left.
PKSSTREAM_POINTER StreamQueue::LeadingEdge(KSSTREAM_POINTER_STATE state) {
  Finished finished;
  PKSSTREAM_POINTER edge = nullptr;
  {
    SpinGuard guard(&lock_);
    SkipPassedLocked();
    MoveLeadingLocked(edge_ != frames_.end() ? *edge_ : nullptr, &finished);
    if (leading_.frame != nullptr) {
      leading_.locked = state == KSSTREAM_POINTER_STATE_LOCKED;
      edge = leading_.ks();
    }
  }
  CompleteAll(finished);
  return edge;
}

// The clone and its zeroed context are allocated before the lock is taken. If the source stands on
// no frame, the clone is freed after unlocking and the call fails.
NTSTATUS StreamQueue::Clone(StreamPointerImpl* source, PFNKSSTREAMPOINTER cancel, ULONG context_size,
                            PKSSTREAM_POINTER* clone) {
  *clone = nullptr;
  auto* created = new StreamPointerImpl(pin_, false);
  created->cancel_callback = cancel;
  if (context_size != 0) {
    created->context.reset(new std::uint8_t[context_size]());
    created->ks()->Context = created->context.get();
  }
  SpinGuard guard(&lock_);
  if (source->frame == nullptr) {
    guard.Unlock();
    delete created;
    return STATUS_DEVICE_NOT_READY;
  }
  // This reference keeps the shared frame from finishing while the clone holds it, even after the
  // leading edge passes it.
  ++source->frame->clone_references;
  PointAtLocked(created, source->frame);
  *created->ks()->Offset = *source->ks()->Offset;  // a clone starts where its source stands
  created->locked = source->locked;
  clones_.push_back(created);
  created->position = std::prev(clones_.end());
  *clone = created->ks();
  return STATUS_SUCCESS;
}

// A leading edge on no frame passes the oldest unpassed frame directly. The passed frame is
// checked for finishing only after the edge has moved off it.
NTSTATUS StreamQueue::AdvanceLocked(StreamPointerImpl* pointer, Finished* finished) {
  if (pointer->leading_edge) {
    Frame* passed = leading_.frame;
    if (passed == nullptr) {
      SkipPassedLocked();
      if (edge_ == frames_.end()) return STATUS_DEVICE_NOT_READY;
      passed = *edge_;
    }
    passed->passed = true;
    SkipPassedLocked();
    ++progress_;
    MoveLeadingLocked(edge_ != frames_.end() ? *edge_ : nullptr, finished);
    FinishIfDoneLocked(passed, finished);
    return STATUS_SUCCESS;
  }
  // A clone skips cancelled frames. It references the next frame before dropping the current one,
  // and when no next frame exists it stays where it is and the call fails.
  Frame* current = pointer->frame;
  if (current == nullptr) return STATUS_DEVICE_NOT_READY;
  auto next = std::next(current->position);
  while (next != frames_.end() && (*next)->cancelled) ++next;
  if (next == frames_.end()) return STATUS_DEVICE_NOT_READY;
  ++(*next)->clone_references;
  PointAtLocked(pointer, *next);
  --current->clone_references;
  FinishIfDoneLocked(current, finished);
  return STATUS_SUCCESS;
}

NTSTATUS StreamQueue::Advance(StreamPointerImpl* pointer) {
  Finished finished;
  NTSTATUS status;
  {
    SpinGuard guard(&lock_);
    status = AdvanceLocked(pointer, &finished);
  }
  CompleteAll(finished);
  return status;
}

// Each amount is clamped to what remains: with Remaining 100, a request for 150 uses 100. An
// output pin adds out_used to DataUsed. The pointer advances on eject, or once the active offset
// is used up.
NTSTATUS StreamQueue::AdvanceOffsets(StreamPointerImpl* pointer, ULONG in_used, ULONG out_used, bool eject) {
  Finished finished;
  NTSTATUS status = STATUS_SUCCESS;
  {
    SpinGuard guard(&lock_);
    if (pointer->frame == nullptr) return STATUS_DEVICE_NOT_READY;
    KSSTREAM_POINTER& ks = *pointer->ks();
    in_used = std::min(in_used, ks.OffsetIn.Remaining);
    out_used = std::min(out_used, ks.OffsetOut.Remaining);
    ks.OffsetIn.Data += in_used;
    ks.OffsetIn.Remaining -= in_used;
    ks.OffsetOut.Data += out_used;
    ks.OffsetOut.Remaining -= out_used;
    if (output_) pointer->frame->header->DataUsed += out_used;
    bool consumed = output_ ? ks.OffsetOut.Remaining == 0 : ks.OffsetIn.Remaining == 0;
    if (eject || consumed) status = AdvanceLocked(pointer, &finished);
  }
  CompleteAll(finished);
  return status;
}

// A frame that has been cancelled cannot be locked, even when a pointer still stands on it.
NTSTATUS StreamQueue::Lock(StreamPointerImpl* pointer) {
  SpinGuard guard(&lock_);
  if (pointer->frame == nullptr || pointer->frame->cancelled) return STATUS_DEVICE_NOT_READY;
  pointer->locked = true;
  return STATUS_SUCCESS;
}

// The lock is released before Advance, which takes it again on its own.
void StreamQueue::Unlock(StreamPointerImpl* pointer, bool eject) {
  {
    SpinGuard guard(&lock_);
    pointer->locked = false;
  }
  if (eject) Advance(pointer);
}

// Erasing pointer->position invalidates that iterator, so NextClone refuses deleted clones.
void StreamQueue::ReleaseCloneLocked(StreamPointerImpl* pointer, Finished* finished) {
  Frame* frame = pointer->frame;
  pointer->frame = nullptr;
  clones_.erase(pointer->position);
  if (frame != nullptr) {
    --frame->clone_references;
    FinishIfDoneLocked(frame, finished);
  }
}

// While a cancel callback has the clone pinned, only the deleted flag is set. RunCancelCallbacks
// frees the clone after the callback returns.
void StreamQueue::Delete(StreamPointerImpl* pointer) {
  if (pointer->leading_edge) {
    VerifierBugCheck("KERNEL_STREAMING_BAD_STREAM_POINTER", "KsStreamPointerDelete on the leading edge");
  }
  Finished finished;
  bool free_now = false;
  {
    SpinGuard guard(&lock_);
    if (pointer->deleted) {
      VerifierBugCheck("KERNEL_STREAMING_BAD_STREAM_POINTER", "a clone stream pointer deleted twice");
    }
    pointer->deleted = true;
    ReleaseCloneLocked(pointer, &finished);
    free_now = pointer->pinned == 0;
  }
  if (free_now) delete pointer;
  CompleteAll(finished);
}

// FrameDone later passes the first failing frame status on to the request.
void StreamQueue::SetStatus(StreamPointerImpl* pointer, NTSTATUS status) {
  SpinGuard guard(&lock_);
  if (pointer->frame != nullptr) pointer->frame->status = status;
}

PKSSTREAM_POINTER StreamQueue::FirstClone() {
  SpinGuard guard(&lock_);
  return clones_.empty() ? nullptr : clones_.front()->ks();
}

PKSSTREAM_POINTER StreamQueue::NextClone(StreamPointerImpl* pointer) {
  SpinGuard guard(&lock_);
  if (pointer->leading_edge || pointer->deleted) return nullptr;
  auto next = std::next(pointer->position);
  return next == clones_.end() ? nullptr : (*next)->ks();
}

// Callbacks run without the lock and may delete their clone. The pinned count defers freeing until
// the callback has returned.
void StreamQueue::RunCancelCallbacks(std::vector<StreamPointerImpl*>& pinned) {
  for (StreamPointerImpl* clone : pinned) {
    clone->cancel_callback(clone->ks());
    bool free_now;
    {
      SpinGuard guard(&lock_);
      free_now = --clone->pinned == 0 && clone->deleted;
    }
    if (free_now) delete clone;
  }
}

// Marks every unpassed frame from the edge on as cancelled and passed. Frames held by clones wait
// for their release, and the leading edge's frame waits until processing ends.
void StreamQueue::FlushUnprocessed() {
  Finished finished;
  {
    SpinGuard guard(&lock_);
    std::vector<Frame*> flushed;
    for (auto it = edge_; it != frames_.end(); ++it) {
      if (!(*it)->passed) flushed.push_back(*it);
    }
    for (Frame* frame : flushed) {
      frame->passed = true;
      frame->cancelled = true;
      frame->status = STATUS_CANCELLED;
    }
    edge_ = frames_.end();
    for (Frame* frame : flushed) FinishIfDoneLocked(frame, &finished);
    SettleLeadingLocked(&finished);
  }
  CompleteAll(finished);
}

// Matching frames include passed ones that clones still hold. Clones with a cancel routine are
// pinned so they survive until that routine has run, after completion.
void StreamQueue::Cancel(const void* file) {
  Finished finished;
  std::vector<StreamPointerImpl*> pinned;
  {
    SpinGuard guard(&lock_);
    std::vector<Frame*> hits;
    for (Frame* frame : frames_) {
      if (!frame->cancelled && (file == nullptr || frame->request->file() == file)) hits.push_back(frame);
    }
    for (Frame* frame : hits) {
      frame->passed = true;
      frame->cancelled = true;
      frame->status = STATUS_CANCELLED;
    }
    for (StreamPointerImpl* clone : clones_) {
      bool hit = clone->frame != nullptr && std::find(hits.begin(), hits.end(), clone->frame) != hits.end();
      if (hit && clone->cancel_callback != nullptr) {
        ++clone->pinned;
        pinned.push_back(clone);
      }
    }
    SkipPassedLocked();
    for (Frame* frame : hits) FinishIfDoneLocked(frame, &finished);
    SettleLeadingLocked(&finished);
  }
  CompleteAll(finished);
  RunCancelCallbacks(pinned);
}

// ReleaseCloneLocked removes the front clone each time, so the loop ends. Pinned clones are freed
// by RunCancelCallbacks. Moving the leading edge off its frame lets that frame finish.
void StreamQueue::ReleaseAllClones() {
  Finished finished;
  std::vector<StreamPointerImpl*> released;
  {
    SpinGuard guard(&lock_);
    while (!clones_.empty()) {
      StreamPointerImpl* clone = clones_.front();
      clone->deleted = true;
      ReleaseCloneLocked(clone, &finished);
      if (clone->pinned == 0) released.push_back(clone);
    }
    MoveLeadingLocked(nullptr, &finished);
  }
  for (StreamPointerImpl* clone : released) delete clone;
  CompleteAll(finished);
}

std::size_t StreamQueue::FrameCount() {
  SpinGuard guard(&lock_);
  return frames_.size();
}

}  // namespace ksim::ks
