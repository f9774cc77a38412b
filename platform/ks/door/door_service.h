// The door served on local sockets: each accepted connection is an application process, known by
// the process and user ids the socket reports. Its requests go to the same door entry points as
// in-process calls, stamped with that process; its stream buffers are shared memory it mapped for
// us. When the last connection of a process ends, the process's handles are closed as at a
// process's end: pending reads cancelled, pins closed through the driver.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ksim::ks::door {

class DoorConnection;

class DoorService {
 public:
  using Log = std::function<void(const std::string& line)>;
  // `rate`: machine seconds per real second, told to every client.
  DoorService(double rate, Log log);
  ~DoorService();  // Stop()
  DoorService(const DoorService&) = delete;
  DoorService& operator=(const DoorService&) = delete;

  // Takes an accepted socket. A peer of another user than this process's is refused.
  void Accept(int socket);
  // Ends every connection and waits until their processes' handles are closed.
  void Stop();
  std::size_t connection_count();

  // For connections: one of the process's connections ended; the last one closes its handles.
  void ProcessLeft(pid_t pid);
  const Log& log() const { return log_; }
  double rate() const { return rate_; }

 private:
  void ReapFinishedLocked();

  const double rate_;
  const Log log_;
  std::mutex mutex_;
  std::vector<std::shared_ptr<DoorConnection>> connections_;
  std::map<pid_t, int> connections_per_process_;
  bool stopped_ = false;
};

}  // namespace ksim::ks::door
