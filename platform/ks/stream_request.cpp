/*
 * Builds a stream request from copied headers and data buffers after checking their sizes, with
 * one Frame per header pointing into the header copy and its buffer. The queue reports each
 * finished frame through FrameDone, which counts frames down and keeps the first failing status.
 * Complete then returns the header copy through the door completion.
 */
#include "platform/ks/stream_request.h"

#include <algorithm>
#include <cstring>

#include "platform/ks/live_objects.h"

namespace ksim::ks {

NTSTATUS StreamRequest::Build(door::Bytes headers, std::vector<door::Bytes> payloads,
                              std::vector<std::span<std::uint8_t>> locked, ULONG header_size, bool read,
                              const void* file, door::Completion completion,
                              std::unique_ptr<StreamRequest>* request) {
  // With header size H, the headers must be a whole, nonzero multiple of H bytes. For example, 3H
  // bytes gives three frames, and a read then needs three locked spans and no payloads.
  if (header_size < sizeof(KSSTREAM_HEADER) || headers.empty() || headers.size() % header_size != 0) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  std::size_t count = headers.size() / header_size;
  if ((read ? locked.size() : payloads.size()) != count || (read ? payloads.size() : locked.size()) != 0) {
    return STATUS_INVALID_PARAMETER;
  }
  for (std::size_t i = 0; i < count; ++i) {
    KSSTREAM_HEADER header;
    std::memcpy(&header, headers.data() + i * header_size, sizeof header);
    if (header.Size != header_size) return STATUS_INVALID_BUFFER_SIZE;
    // Each buffer must be exactly FrameExtent bytes long, and a write cannot claim more DataUsed
    // than its extent.
    if ((read ? locked[i].size() : payloads[i].size()) != header.FrameExtent) return STATUS_INVALID_PARAMETER;
    if (!read && header.DataUsed > header.FrameExtent) return STATUS_INVALID_PARAMETER;
  }
  std::unique_ptr<StreamRequest> built(new StreamRequest());
  built->headers_ = std::move(headers);
  built->payloads_ = std::move(payloads);
  built->locked_ = std::move(locked);
  built->read_ = read;
  built->file_ = file;
  built->completion_ = std::move(completion);
  built->frames_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Frame& frame = built->frames_[i];
    frame.request = built.get();
    // The headers are moved into the object before any pointer into them is taken. frames_ is
    // sized once, so Frame addresses stay fixed for the queue.
    frame.header = reinterpret_cast<KSSTREAM_HEADER*>(built->headers_.data() + i * header_size);
    std::uint8_t* data = read ? built->locked_[i].data() : built->payloads_[i].data();
    frame.extent = frame.header->FrameExtent;
    // A zero extent gives a null data pointer, even when a buffer was supplied.
    frame.data = frame.extent == 0 ? nullptr : data;
    frame.header->Data = frame.data;  // the driver sees the locked buffer or the kernel copy
  }
  built->outstanding_ = count;
  CountCreated(LiveKind::kStreamRequest);
  *request = std::move(built);
  return STATUS_SUCCESS;
}

StreamRequest::~StreamRequest() { CountDestroyed(LiveKind::kStreamRequest); }

bool StreamRequest::FrameDone(const Frame& frame) {
  // Only the first failure is kept; later failing frames do not overwrite it.
  if (!NT_SUCCESS(frame.status) && NT_SUCCESS(status_)) status_ = frame.status;
  return --outstanding_ == 0;
}

void StreamRequest::Complete() {
  door::Reply reply;
  reply.status = status_;
  reply.information = headers_.size();
  // The Data pointers are cleared before the headers go back, so the reply carries no address of
  // these buffers.
  for (Frame& frame : frames_) frame.header->Data = nullptr;
  reply.output = std::move(headers_);
  if (completion_) completion_(std::move(reply));
}

}  // namespace ksim::ks
