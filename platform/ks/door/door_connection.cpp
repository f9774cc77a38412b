/*
 * Serves one application process over a socket. The reader thread decodes each message, keeps the
 * shared regions the process maps, carries stream reads and writes itself, and posts every other
 * request to a pool of up to 16 worker threads. Every answer goes through Send. Send writes
 * straight to the socket when no thread holds it and nothing is queued; otherwise the message
 * joins the queue that the writer thread empties, so messages leave in the order Send took them.
 * When the reader stops, WindDown closes the workers, tells the service the process left, drains
 * the writer and drops the regions, in that order.
 */
#include "platform/ks/door/door_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ks/door/door_service.h"
#include "platform/ks/ks_ioctl.h"
#include "platform/ks/ks_structs.h"

namespace ksim::ks::door {

namespace {

// Bounds for one connection: worker threads, regions mapped at once, and bytes in one region (256u
// << 20 = 268,435,456).
constexpr std::size_t kMaxWorkers = 16;
constexpr std::size_t kMaxRegions = 4096;
constexpr std::uint64_t kMaxRegionSize = 256u << 20;

bool IsStreamRequest(const Request& request) {
  return request.operation == Operation::kDeviceControl &&
         (request.io_control == IOCTL_KS_READ_STREAM || request.io_control == IOCTL_KS_WRITE_STREAM);
}

// Events and waits are the application's own objects on its side of the socket; served here, a
// wait would hold one of the connection's workers for as long as the application liked.
bool IsApplicationSide(Operation operation) {
  switch (operation) {
    case Operation::kCreateEvent:
    case Operation::kSetEvent:
    case Operation::kResetEvent:
    case Operation::kWait: return true;
    default: return false;
  }
}

}  // namespace

DoorConnection::DoorConnection(DoorService& service, int socket, wire::PeerIdentity peer)
    : service_(service), socket_(socket), peer_(peer) {}

// A std::thread that is still joinable ends the program when destroyed, so Join must have returned
// before this runs; WindDown joins the writer and the workers.
DoorConnection::~DoorConnection() { close(socket_); }

void DoorConnection::Start() {
  // The hello carries the service's rate and is sent before the reader starts, so it precedes
  // every reply. No thread holds the socket yet, so it goes out directly, or is queued for the
  // writer that starts next.
  Send(wire::FrameMessage(wire::MessageKind::kHello, 0, wire::EncodeHello(wire::Hello{service_.rate()})),
       Sender::kOther);
  writer_ = std::thread([this] { WriteLoop(); });
  reader_ = std::thread([this] { ReadLoop(); });
}

// Only shuts the socket down: the reader's ReadMessage then fails, ReadLoop ends and runs
// WindDown. The descriptor stays open until the destructor.
void DoorConnection::Hangup() { shutdown(socket_, SHUT_RDWR); }

void DoorConnection::Join() {
  // WindDown runs on the reader thread, so once the reader is joined the wind-down is complete.
  if (reader_.joinable()) reader_.join();
}

bool DoorConnection::finished() const {
  std::lock_guard<std::mutex> lock(state_mutex_);
  return finished_;
}

void DoorConnection::ReadLoop() {
  for (;;) {
    wire::Message message;
    wire::ReadStatus status = wire::ReadMessage(socket_, &message);
    if (status == wire::ReadStatus::kMessage) {
      HandleMessage(message);
      continue;
    }
    // Any status other than a whole message ends the connection; a descriptor that came with it is
    // closed first.
    if (message.fd >= 0) close(message.fd);
    if (status == wire::ReadStatus::kOversized) {
      // The rest of the stream can not be trusted to line up with message boundaries any more.
      ReplyStatus(message.header.tag, STATUS_INVALID_BUFFER_SIZE, Sender::kOther);
      service_.log()("machine: process " + std::to_string(peer_.pid) + " sent an oversized message; disconnected");
    }
    break;
  }
  WindDown();
}

void DoorConnection::HandleMessage(wire::Message& message) {
  const std::uint64_t tag = message.header.tag;
  switch (static_cast<wire::MessageKind>(message.header.kind)) {
    case wire::MessageKind::kRequest:
      if (message.fd >= 0) close(message.fd);
      return HandleRequest(tag, message, Answer::kReply);
    case wire::MessageKind::kStreamRequest:
      if (message.fd >= 0) close(message.fd);
      return HandleRequest(tag, message, Answer::kCompletionOnly);
    case wire::MessageKind::kMapBuffer: {
      wire::RegionMessage region;
      // A mapping needs a descriptor, a nonzero region id and a size from 1 byte up to
      // kMaxRegionSize. Only then is the descriptor handed to SharedRegion::Adopt; otherwise it is
      // closed here.
      bool valid = message.fd >= 0 && wire::DecodeRegion(message.body, &region) && region.region != 0 &&
                   region.size != 0 && region.size <= kMaxRegionSize;
      std::shared_ptr<SharedRegion> mapped;
      if (valid) {
        mapped = SharedRegion::Adopt(message.fd, region.size);
      } else if (message.fd >= 0) {
        close(message.fd);
      }
      {
        std::lock_guard<std::mutex> lock(regions_mutex_);
        // At kMaxRegions entries a new id is refused, but an id already mapped may be replaced; a
        // pending request that holds the old region keeps it alive. A successful mapping gets no
        // reply.
        if (mapped != nullptr && (regions_.size() < kMaxRegions || regions_.contains(region.region))) {
          regions_[region.region] = std::move(mapped);
          return;
        }
      }
      return ReplyStatus(tag, STATUS_INVALID_PARAMETER, Sender::kReader);
    }
    case wire::MessageKind::kUnmapBuffer: {
      if (message.fd >= 0) close(message.fd);
      wire::RegionMessage region;
      if (!wire::DecodeRegion(message.body, &region)) {
        return ReplyStatus(tag, STATUS_INVALID_PARAMETER, Sender::kReader);
      }
      std::lock_guard<std::mutex> lock(regions_mutex_);
      // Unmapping an unknown id is accepted silently. A region still held by a pending stream
      // request lives on through that request's reference.
      regions_.erase(region.region);
      return;
    }
    default:
      if (message.fd >= 0) close(message.fd);
      return ReplyStatus(tag, STATUS_INVALID_PARAMETER, Sender::kReader);
  }
}

void DoorConnection::HandleRequest(std::uint64_t tag, const wire::Message& message, Answer answer) {
  Request request;
  std::vector<wire::BufferRef> buffers;
  if (!wire::DecodeRequest(message.body, &request, &buffers)) {
    return ReplyStatus(tag, STATUS_INVALID_PARAMETER, Sender::kReader, answer);
  }
  // The checks run in order: decode, application-side operation, stream request. A stream request
  // sent as kRequest therefore also runs on the reader, and it gets a kReply now and a kCompletion
  // later.
  if (IsApplicationSide(request.operation)) {
    return ReplyStatus(tag, STATUS_INVALID_DEVICE_REQUEST, Sender::kReader, answer);
  }
  if (IsStreamRequest(request)) {
    // A stream request only queues and answers at once: carried here, it costs no hand-over
    // to a worker.
    return Execute(tag, std::move(request), buffers, Sender::kReader, answer);
  }
  // Only stream requests complete later; anything else sent to be answered so is refused.
  if (answer == Answer::kCompletionOnly) return ReplyStatus(tag, STATUS_INVALID_PARAMETER, Sender::kReader, answer);
  // The job captures the bare this. Queued jobs still run after wind-down begins, and WindDown
  // joins every worker before the connection is finished.
  Post([this, tag, request = std::move(request), buffers = std::move(buffers)]() mutable {
    Execute(tag, std::move(request), buffers, Sender::kOther, Answer::kReply);
  });
}

namespace {

// Gives one count per region, pairing the i-th stream header with the i-th region. Each count is
// DataUsed clamped to the region's size (5000 in a 4096-byte region gives 4096), or 0 where a
// frame has no region. The walk stops at a truncated header, after a header whose Size is below
// sizeof(KSSTREAM_HEADER), or once the offset passes the end; later frames get no count.
std::vector<std::uint32_t> DataUsedPerFrame(const Bytes& headers,
                                            const std::vector<std::shared_ptr<SharedRegion>>& regions) {
  std::vector<std::uint32_t> used;
  std::size_t offset = 0;
  for (const std::shared_ptr<SharedRegion>& region : regions) {
    if (headers.size() - offset < sizeof(KSSTREAM_HEADER)) break;
    KSSTREAM_HEADER header;
    std::memcpy(&header, headers.data() + offset, sizeof header);
    std::size_t bytes = region == nullptr ? 0 : std::min<std::size_t>(header.DataUsed, region->size());
    used.push_back(static_cast<std::uint32_t>(bytes));
    if (header.Size < sizeof(KSSTREAM_HEADER)) break;
    offset += header.Size;
    if (offset > headers.size()) break;
  }
  return used;
}

}  // namespace

// Resolves each reference under regions_mutex_. A nonzero id must be mapped, with an extent no
// larger than the region; id 0 is allowed only with extent 0. A write copies the region's first
// extent bytes as they are now, while a read gets a span into the region itself. The regions list
// keeps one entry per reference, null included, so each mapping outlives an unmap until the
// request completes.
bool DoorConnection::AttachStreamBuffers(Request& request, const std::vector<wire::BufferRef>& buffers,
                                         std::vector<std::shared_ptr<SharedRegion>>* regions) {
  bool write = request.io_control == IOCTL_KS_WRITE_STREAM;
  std::lock_guard<std::mutex> lock(regions_mutex_);
  for (const wire::BufferRef& buffer : buffers) {
    std::shared_ptr<SharedRegion> region;
    if (buffer.region != 0) {
      auto it = regions_.find(buffer.region);
      if (it == regions_.end() || buffer.extent > it->second->size()) return false;
      region = it->second;
    } else if (buffer.extent != 0) {
      return false;
    }
    if (write) {
      Bytes payload(buffer.extent);
      if (buffer.extent != 0) std::memcpy(payload.data(), region->data(), buffer.extent);
      request.payloads.push_back(std::move(payload));
    } else {
      // A read is locked in place: the driver fills the application's shared buffer itself.
      request.locked.emplace_back(region == nullptr ? nullptr : region->data(), buffer.extent);
    }
    regions->push_back(std::move(region));
  }
  return true;
}

void DoorConnection::Execute(std::uint64_t tag, Request request, const std::vector<wire::BufferRef>& buffers,
                             Sender sender, Answer answer) {
  // The process id comes from the socket's peer, whatever the message carried.
  request.process_id = static_cast<std::uint32_t>(peer_.pid);
  Completion completion;
  if (IsStreamRequest(request)) {
    std::vector<std::shared_ptr<SharedRegion>> regions;
    if (!AttachStreamBuffers(request, buffers, &regions)) {
      return ReplyStatus(tag, STATUS_INVALID_PARAMETER, sender, answer);
    }
    // The completion keeps the connection alive through shared_from_this until the stream request
    // finishes. It sends as kOther because it runs on the thread that completes the request.
    completion = [self = shared_from_this(), tag, regions = std::move(regions)](Reply&& done) {
      self->SendCompletion(tag, done, regions, Sender::kOther);
    };
  } else if (!buffers.empty()) {
    return ReplyStatus(tag, STATUS_INVALID_PARAMETER, sender);
  }
  Reply reply = Submit(std::move(request), std::move(completion));
  SendAnswer(tag, reply, sender, answer);
}

void DoorConnection::SendAnswer(std::uint64_t tag, const Reply& reply, Sender sender, Answer answer) {
  if (answer == Answer::kReply) return SendReply(tag, reply, sender);
  // A stream request that failed or finished at once gets its kCompletion now, with no per-frame
  // counts since no regions are passed.
  if (reply.status != STATUS_PENDING) return SendCompletion(tag, reply, {}, sender);
  // Pending: its completion follows from the thread that completes it. The reader still takes
  // no more requests while the process leaves what was sent to it unread.
  if (sender == Sender::kReader) AwaitRoom();
}

void DoorConnection::SendReply(std::uint64_t tag, const Reply& reply, Sender sender) {
  Send(wire::FrameMessage(wire::MessageKind::kReply, tag, wire::EncodeReply(reply, {})), sender);
}

// A read's bytes are in the application's shared buffers already (the driver filled them in
// place); the headers say how many each frame holds.
void DoorConnection::SendCompletion(std::uint64_t tag, const Reply& reply,
                                    const std::vector<std::shared_ptr<SharedRegion>>& regions, Sender sender) {
  Bytes body = wire::EncodeReply(reply, DataUsedPerFrame(reply.output, regions));
  Send(wire::FrameMessage(wire::MessageKind::kCompletion, tag, body), sender);
}

void DoorConnection::ReplyStatus(std::uint64_t tag, NTSTATUS status, Sender sender, Answer answer) {
  Reply reply;
  reply.status = status;
  SendAnswer(tag, reply, sender, answer);
}

void DoorConnection::Send(Bytes message, Sender sender) {
  std::unique_lock<std::mutex> lock(out_mutex_);
  if (out_closed_ || socket_broken_) return;  // after the process's end: nobody to tell
  if (socket_taken_ || !out_.empty()) {
    out_.push_back(std::move(message));
    out_changed_.notify_all();
  } else {
    // The socket is free: one send that never waits, instead of a hand-over to the writer.
    socket_taken_ = true;
    // The lock is dropped for the system call; meanwhile socket_taken_ makes other senders queue
    // instead of waiting.
    lock.unlock();
    std::size_t sent = 0;
    wire::SendStatus status = wire::SendWithoutWaiting(socket_, message, &sent);
    lock.lock();
    socket_taken_ = false;
    if (status == wire::SendStatus::kFailed) {
      socket_broken_ = true;
      out_.clear();
    } else if (status == wire::SendStatus::kWouldBlock) {
      // Only the unsent tail is kept: of a 100-byte message with 60 bytes sent, the last 40 go to
      // the front of the queue.
      message.erase(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(sent));
      out_.push_front(std::move(message));  // the writer finishes it before anything queued behind
    }
    if (!out_.empty() || socket_broken_ || out_closed_) out_changed_.notify_all();
  }
  if (sender == Sender::kReader) AwaitRoomLocked(lock);
}

void DoorConnection::AwaitRoom() {
  std::unique_lock<std::mutex> lock(out_mutex_);
  AwaitRoomLocked(lock);
}

void DoorConnection::AwaitRoomLocked(std::unique_lock<std::mutex>& lock) {
  out_changed_.wait(lock, [this] { return out_.empty() || socket_broken_ || out_closed_; });
}

void DoorConnection::WriteLoop() {
  std::unique_lock<std::mutex> lock(out_mutex_);
  for (;;) {
    // The writer sleeps while another thread holds the socket. After out_closed_ it keeps draining
    // until the queue is empty, then leaves.
    out_changed_.wait(lock, [this] { return !socket_taken_ && ((!out_.empty() && !socket_broken_) || out_closed_); });
    if (out_.empty() || socket_broken_) return;  // wound down, and everything queued went out (or never will)
    Bytes next = std::move(out_.front());
    out_.pop_front();
    socket_taken_ = true;
    lock.unlock();
    // SendAll may block; socket_taken_ makes direct senders queue behind the writer meanwhile.
    bool sent = wire::SendAll(socket_, next);
    lock.lock();
    socket_taken_ = false;
    if (!sent) {
      socket_broken_ = true;
      out_.clear();
    }
    out_changed_.notify_all();
  }
}

void DoorConnection::Post(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(work_mutex_);
  jobs_.push_back(std::move(job));
  // A thread is added only when queued jobs outnumber idle workers and fewer than kMaxWorkers
  // exist. With 2 idle workers and 3 queued jobs, one is started; at 16 threads, jobs wait in the
  // queue.
  if (jobs_.size() > idle_workers_ && workers_.size() < kMaxWorkers) {
    workers_.emplace_back([this] { WorkLoop(); });
  }
  work_ready_.notify_one();
}

void DoorConnection::WorkLoop() {
  std::unique_lock<std::mutex> lock(work_mutex_);
  for (;;) {
    ++idle_workers_;
    // A worker returns only once work is closed and jobs_ is empty, so every posted job runs
    // before WindDown's join returns. The job itself runs unlocked.
    work_ready_.wait(lock, [this] { return work_closed_ || !jobs_.empty(); });
    --idle_workers_;
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

void DoorConnection::WindDown() {
  {
    // Workers go first, so their replies are queued before out_closed_ stops sends; completions
    // that arrive after that are dropped by Send.
    std::lock_guard<std::mutex> lock(work_mutex_);
    work_closed_ = true;
    work_ready_.notify_all();
  }
  // workers_ is read without the lock: only the reader posts, and the reader is the thread running
  // this.
  for (std::thread& worker : workers_) worker.join();
  service_.ProcessLeft(peer_.pid);
  {
    std::lock_guard<std::mutex> lock(out_mutex_);
    out_closed_ = true;
    out_changed_.notify_all();
  }
  // The writer drains the queue before it exits, so the shutdown below comes after the last queued
  // reply.
  writer_.join();
  shutdown(socket_, SHUT_RDWR);  // the application sees the end now, not when we are reaped
  {
    std::lock_guard<std::mutex> lock(regions_mutex_);
    regions_.clear();
  }
  std::lock_guard<std::mutex> lock(state_mutex_);
  finished_ = true;
}

}  // namespace ksim::ks::door
