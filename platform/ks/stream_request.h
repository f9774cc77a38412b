// A stream read or write as it reaches a pin: a copy of the application's headers, and for a write
// copies of its data buffers, for a read its locked data buffers; split into one frame per header,
// completed back through the door when every frame is.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <vector>

#include "platform/ks/door/door_request.h"
#include "platform/ks/ks_objects.h"

namespace ksim::ks {

class StreamRequest;
class StreamPointerImpl;

struct Frame {
  StreamRequest* request = nullptr;
  KSSTREAM_HEADER* header = nullptr;  // inside the request's header copy
  std::uint8_t* data = nullptr;       // the locked (read) or copied (write) data buffer
  ULONG extent = 0;
  int clone_references = 0;
  bool passed = false;     // the leading edge has moved past it (or it was taken off the queue)
  bool cancelled = false;
  bool done = false;  // off the queue and counted by its request
  NTSTATUS status = STATUS_SUCCESS;
  std::list<Frame*>::iterator position;
};

class StreamRequest {
 public:
  // Checks the headers against the pin's header size and the data buffers (`locked` for a read,
  // `payloads` for a write) against the extents.
  static NTSTATUS Build(door::Bytes headers, std::vector<door::Bytes> payloads,
                        std::vector<std::span<std::uint8_t>> locked, ULONG header_size, bool read, const void* file,
                        door::Completion completion, std::unique_ptr<StreamRequest>* request);
  ~StreamRequest();
  StreamRequest(const StreamRequest&) = delete;
  StreamRequest& operator=(const StreamRequest&) = delete;

  std::vector<Frame>& frames() { return frames_; }
  const void* file() const { return file_; }
  // A frame is done; true when it was the last.
  bool FrameDone(const Frame& frame);
  // Sends the reply: headers as the driver left them (a read's data is already in place).
  void Complete();

 private:
  StreamRequest() = default;

  door::Bytes headers_;
  std::vector<door::Bytes> payloads_;
  std::vector<std::span<std::uint8_t>> locked_;
  std::vector<Frame> frames_;
  std::size_t outstanding_ = 0;
  NTSTATUS status_ = STATUS_SUCCESS;
  bool read_ = true;
  const void* file_ = nullptr;
  door::Completion completion_;
};

}  // namespace ksim::ks
