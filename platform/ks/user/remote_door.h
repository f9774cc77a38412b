// The application's side of the door when the machine runs in a service: requests go over the
// service's local socket and their replies come back in a reader thread; a stream request is
// pending as soon as it is sent and ends with its completion alone; stream buffers are shared
// memory mapped once per application buffer, so a picture is copied out of it straight into the
// buffer the application gave. Events stay in the application.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ks/door/door_request.h"
#include "platform/ks/door/shared_region.h"
#include "platform/ks/door/wire.h"
#include "platform/ks/user/local_events.h"

namespace ksuser::client {

class RemoteDoor {
 public:
  // ERROR_SUCCESS, or why the service at `socket_path` can not be used.
  static DWORD Connect(const std::string& socket_path, std::unique_ptr<RemoteDoor>* door);
  ~RemoteDoor();
  RemoteDoor(const RemoteDoor&) = delete;
  // For a door that lives as long as the process: its reader is never joined, so it is let go.
  void KeepForTheProcess();
  RemoteDoor& operator=(const RemoteDoor&) = delete;

  ksim::ks::door::Reply Call(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion);
  // A block of memory shared with the service for the application's stream buffers; null when the
  // system or the service refuses. Reads into a whole block need no copy.
  void* AllocateShared(std::size_t size);
  // False unless `data` is a block AllocateShared gave.
  bool FreeShared(void* data);
  // Machine seconds per real second, as the service said when it was reached.
  double rate() const { return rate_; }

 private:
  struct Region {
    std::shared_ptr<ksim::ks::door::SharedRegion> memory;
    std::uint64_t id = 0;
    bool application = false;  // the application's own buffer: nothing to copy, never given back early
  };
  struct Frame {
    std::uint8_t* data = nullptr;  // the application's buffer
    ULONG extent = 0;
    std::shared_ptr<Region> region;
  };
  struct PendingStream {
    ksim::ks::door::Completion completion;
    std::vector<Frame> frames;
    bool read = true;
  };

  RemoteDoor(int socket, double rate);
  ksim::ks::door::Reply CallStream(std::uint64_t tag, ksim::ks::door::Request&& request,
                                   ksim::ks::door::Completion completion);
  bool PrepareStream(const ksim::ks::door::Request& request, std::vector<ksim::ks::door::wire::BufferRef>* buffers,
                     PendingStream* pending);
  std::shared_ptr<Region> RegionFor(std::uint8_t* data, ULONG extent);
  std::shared_ptr<Region> MapRegion(std::size_t size);  // with regions_mutex_ held
  bool Write(ksim::ks::door::wire::MessageKind kind, std::uint64_t tag, const ksim::ks::door::Bytes& body,
             int fd = -1);
  void ReadLoop();
  void Complete(PendingStream&& pending, ksim::ks::door::Reply&& reply, const std::vector<std::uint32_t>& used);
  void FailEverything();

  const int socket_;
  const double rate_;
  LocalEvents events_;
  std::atomic<std::uint64_t> next_tag_{1};

  std::mutex write_mutex_;

  std::mutex mutex_;
  std::map<std::uint64_t, std::promise<ksim::ks::door::Reply>> waiting_;
  std::map<std::uint64_t, PendingStream> streams_;
  bool broken_ = false;

  std::mutex regions_mutex_;
  std::map<const void*, std::shared_ptr<Region>> regions_;
  std::uint64_t next_region_ = 1;

  std::thread reader_;
};

}  // namespace ksuser::client
