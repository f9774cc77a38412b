#include "platform/ks/user/remote_door.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/ks/door/socket_messages.h"
#include "platform/ks/ks_ioctl.h"
#include "platform/ks/user/win32_errors.h"

namespace ksuser::client {

namespace door = ksim::ks::door;
namespace wire = ksim::ks::door::wire;

namespace {

constexpr std::size_t kPageSize = 4096;
// Buffers not in use beyond this many are given back (applications usually reuse a few).
constexpr std::size_t kCachedRegions = 256;

door::Reply WithStatus(NTSTATUS status) {
  door::Reply reply;
  reply.status = status;
  return reply;
}

bool IsStreamRequest(const door::Request& request) {
  return request.operation == door::Operation::kDeviceControl &&
         (request.io_control == IOCTL_KS_READ_STREAM || request.io_control == IOCTL_KS_WRITE_STREAM);
}

bool IsEventOperation(door::Operation operation) {
  return operation == door::Operation::kCreateEvent || operation == door::Operation::kSetEvent ||
         operation == door::Operation::kResetEvent || operation == door::Operation::kWait;
}

DWORD ConnectError(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ECONNREFUSED: return ERROR_NOT_READY;
    default: return ERROR_GEN_FAILURE;
  }
}

}  // namespace

DWORD RemoteDoor::Connect(const std::string& socket_path, std::unique_ptr<RemoteDoor>* remote) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return ERROR_INVALID_NAME;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_GEN_FAILURE;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    DWORD error = ConnectError(errno);
    close(fd);
    return error;
  }
  // Only a service of our own user gets our requests (and our buffers).
  wire::PeerIdentity peer;
  wire::Message hello;
  wire::Hello greeting;
  if (!wire::PeerOf(fd, &peer) || peer.uid != geteuid()) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  if (wire::ReadMessage(fd, &hello) != wire::ReadStatus::kMessage ||
      hello.header.kind != static_cast<std::uint32_t>(wire::MessageKind::kHello) ||
      !wire::DecodeHello(hello.body, &greeting)) {
    if (hello.fd >= 0) close(hello.fd);
    close(fd);
    return ERROR_NOT_READY;
  }
  remote->reset(new RemoteDoor(fd, greeting.rate));
  return ERROR_SUCCESS;
}

RemoteDoor::RemoteDoor(int socket, double rate) : socket_(socket), rate_(rate), events_(rate) {
  reader_ = std::thread([this] { ReadLoop(); });
}

void RemoteDoor::KeepForTheProcess() { reader_.detach(); }

RemoteDoor::~RemoteDoor() {
  shutdown(socket_, SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  close(socket_);
}

door::Reply RemoteDoor::Call(door::Request&& request, door::Completion completion) {
  if (IsEventOperation(request.operation)) return events_.Call(request);
  if (request.operation == door::Operation::kClose && LocalEvents::IsLocal(request.handle)) {
    return events_.Call(request);
  }
  if (request.operation == door::Operation::kCloseProcess) events_.CloseAll();

  const std::uint64_t tag = next_tag_++;
  if (IsStreamRequest(request)) return CallStream(tag, std::move(request), std::move(completion));
  door::Bytes body = wire::EncodeRequest(request, {});
  if (body.size() > wire::kMaxBody) return WithStatus(STATUS_INSUFFICIENT_RESOURCES);

  std::future<door::Reply> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return WithStatus(STATUS_DEVICE_NOT_CONNECTED);
    answer = waiting_[tag].get_future();
  }
  // A failed write shows as the end of the connection, which answers every waiting call.
  if (!Write(wire::MessageKind::kRequest, tag, body)) shutdown(socket_, SHUT_RDWR);
  return answer.get();
}

// A stream request is pending from the moment it is sent: the service answers it only by its
// completion (which carries the refusal, when it was refused at once), so the caller does not wait
// for a reply from the other process.
door::Reply RemoteDoor::CallStream(std::uint64_t tag, door::Request&& request, door::Completion completion) {
  if (!completion) return WithStatus(STATUS_INVALID_PARAMETER);
  std::vector<wire::BufferRef> buffers;
  PendingStream pending;
  if (!PrepareStream(request, &buffers, &pending)) return WithStatus(STATUS_INSUFFICIENT_RESOURCES);
  pending.completion = std::move(completion);
  door::Bytes body = wire::EncodeRequest(request, buffers);
  if (body.size() > wire::kMaxBody) return WithStatus(STATUS_INSUFFICIENT_RESOURCES);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return WithStatus(STATUS_DEVICE_NOT_CONNECTED);
    streams_.emplace(tag, std::move(pending));
  }
  // A failed write shows as the end of the connection, which completes the request.
  if (!Write(wire::MessageKind::kStreamRequest, tag, body)) shutdown(socket_, SHUT_RDWR);
  return WithStatus(STATUS_PENDING);
}

bool RemoteDoor::PrepareStream(const door::Request& request, std::vector<wire::BufferRef>* buffers,
                               PendingStream* pending) {
  pending->read = request.io_control == IOCTL_KS_READ_STREAM;
  const std::vector<std::uint8_t>& headers = request.output;
  const std::size_t length = headers.size();
  // The same walk as the caller's: each header names its own buffer.
  for (std::size_t offset = 0; length - offset >= sizeof(KSSTREAM_HEADER);) {
    KSSTREAM_HEADER header;
    std::memcpy(&header, headers.data() + offset, sizeof header);
    if (header.Size < sizeof(KSSTREAM_HEADER) || header.Size > length - offset) break;
    Frame frame;
    frame.data = static_cast<std::uint8_t*>(header.Data);
    frame.extent = header.FrameExtent;
    if (frame.extent != 0) {
      frame.region = RegionFor(frame.data, frame.extent);
      if (frame.region == nullptr) return false;
      if (!pending->read && !frame.region->application) {
        std::memcpy(frame.region->memory->data(), frame.data, std::min(header.DataUsed, header.FrameExtent));
      }
    }
    buffers->push_back(wire::BufferRef{frame.region == nullptr ? 0 : frame.region->id, frame.extent});
    pending->frames.push_back(std::move(frame));
    offset += header.Size;
  }
  return true;
}

std::shared_ptr<RemoteDoor::Region> RemoteDoor::RegionFor(std::uint8_t* data, ULONG extent) {
  std::lock_guard<std::mutex> lock(regions_mutex_);
  auto it = regions_.find(data);
  if (it != regions_.end() && it->second->memory->size() >= extent) return it->second;
  if (it != regions_.end() && it->second->application) return nullptr;  // a read past the block's end
  if (it != regions_.end()) {
    Write(wire::MessageKind::kUnmapBuffer, next_tag_++, wire::EncodeRegion({it->second->id, 0}));
    regions_.erase(it);
  }
  if (regions_.size() >= kCachedRegions) {
    std::erase_if(regions_, [this](const auto& entry) {
      if (entry.second->application || entry.second.use_count() > 1) return false;  // owned, or in a request
      Write(wire::MessageKind::kUnmapBuffer, next_tag_++, wire::EncodeRegion({entry.second->id, 0}));
      return true;
    });
  }
  std::shared_ptr<Region> region = MapRegion(extent);
  if (region != nullptr) regions_[data] = region;
  return region;
}

std::shared_ptr<RemoteDoor::Region> RemoteDoor::MapRegion(std::size_t size) {
  auto region = std::make_shared<Region>();
  region->memory = door::SharedRegion::Create((size + kPageSize - 1) / kPageSize * kPageSize);
  if (region->memory == nullptr) return nullptr;
  region->id = next_region_++;
  bool sent = Write(wire::MessageKind::kMapBuffer, next_tag_++,
                    wire::EncodeRegion({region->id, region->memory->size()}), region->memory->fd());
  region->memory->CloseDescriptor();
  return sent ? region : nullptr;
}

void* RemoteDoor::AllocateShared(std::size_t size) {
  std::lock_guard<std::mutex> lock(regions_mutex_);
  std::shared_ptr<Region> region = MapRegion(size);
  if (region == nullptr) return nullptr;
  region->application = true;
  regions_[region->memory->data()] = region;
  return region->memory->data();
}

bool RemoteDoor::FreeShared(void* data) {
  std::lock_guard<std::mutex> lock(regions_mutex_);
  auto it = regions_.find(data);
  if (it == regions_.end() || !it->second->application) return false;
  // A request still running on the block keeps the mapping until it completes.
  Write(wire::MessageKind::kUnmapBuffer, next_tag_++, wire::EncodeRegion({it->second->id, 0}));
  regions_.erase(it);
  return true;
}

bool RemoteDoor::Write(wire::MessageKind kind, std::uint64_t tag, const door::Bytes& body, int fd) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  return wire::WriteMessage(socket_, kind, tag, body, fd);
}

void RemoteDoor::ReadLoop() {
  wire::BufferedReader reader(socket_);  // the service hands us no descriptors
  for (;;) {
    wire::Message message;
    if (reader.Next(&message) != wire::ReadStatus::kMessage) break;
    door::Reply reply;
    std::vector<std::uint32_t> used;
    if (!wire::DecodeReply(message.body, &reply, &used)) break;
    const std::uint64_t tag = message.header.tag;
    // A stream request's tag is answered only once, whatever the kind (a reply to one is a
    // refusal of a message the service could not take apart).
    std::optional<PendingStream> stream;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = streams_.find(tag); it != streams_.end()) {
        stream = std::move(it->second);
        streams_.erase(it);
      } else if (message.header.kind != static_cast<std::uint32_t>(wire::MessageKind::kCompletion)) {
        auto waiter = waiting_.find(tag);
        if (waiter == waiting_.end()) continue;  // e.g. a refused buffer mapping: the request using it fails too
        waiter->second.set_value(std::move(reply));
        waiting_.erase(waiter);
      }
    }
    if (stream) Complete(std::move(*stream), std::move(reply), used);
  }
  FailEverything();
}

void RemoteDoor::Complete(PendingStream&& pending, door::Reply&& reply, const std::vector<std::uint32_t>& used) {
  if (pending.read) {
    for (std::size_t i = 0; i < pending.frames.size() && i < used.size(); ++i) {
      const Frame& frame = pending.frames[i];
      if (frame.region == nullptr || frame.region->application) continue;  // filled in place
      std::size_t bytes = std::min<std::size_t>({used[i], frame.extent, frame.region->memory->size()});
      if (bytes != 0) std::memcpy(frame.data, frame.region->memory->data(), bytes);
    }
  }
  pending.completion(std::move(reply));
}

void RemoteDoor::FailEverything() {
  std::map<std::uint64_t, PendingStream> orphaned;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    broken_ = true;
    for (auto& [tag, waiter] : waiting_) waiter.set_value(WithStatus(STATUS_DEVICE_NOT_CONNECTED));
    waiting_.clear();
    orphaned.swap(streams_);
  }
  // Requests the service had taken on end as a dead device's requests do.
  for (auto& [tag, pending] : orphaned) pending.completion(WithStatus(STATUS_DEVICE_NOT_CONNECTED));
}

}  // namespace ksuser::client
