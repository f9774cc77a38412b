// Events of an application whose machine runs in a service: they live in the application, since
// only its own threads set and wait on them, and a wait must not hold the service. Their handle
// values lie far above the service's, so one table never mistakes the other's handles.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ks/door/door_request.h"

namespace ksuser::client {

class LocalEvents {
 public:
  static constexpr std::uint64_t kFirstHandle = std::uint64_t{1} << 40;
  static bool IsLocal(std::uint64_t handle) { return handle >= kFirstHandle; }

  // `rate`: machine seconds per real second, to turn a wait's machine time into real time.
  explicit LocalEvents(double rate) : rate_(rate) {}
  // Serves event operations and the closing of event handles.
  ksim::ks::door::Reply Call(const ksim::ks::door::Request& request);
  void CloseAll();

 private:
  struct Event {
    std::mutex mutex;
    std::condition_variable changed;
    bool manual_reset = false;
    bool signalled = false;
  };
  std::shared_ptr<Event> Find(std::uint64_t handle);
  NTSTATUS Wait(Event& event, std::int64_t timeout);

  const double rate_;
  std::mutex mutex_;
  std::map<std::uint64_t, std::shared_ptr<Event>> events_;
  std::uint64_t next_ = kFirstHandle;
};

}  // namespace ksuser::client
