// Where the machine service listens: a local socket in a runtime folder that only its owner can
// open, guarded by a lock file so a second service refuses to start instead of taking the socket
// over. A socket that nobody answers on any more (a service that crashed) is replaced.
#pragma once

#include <filesystem>
#include <string>

namespace machine_service {

// $XDG_RUNTIME_DIR/capdrv/machine.sock, or /tmp/capdrv-<uid>/machine.sock.
std::filesystem::path DefaultSocketPath();

class Listener {
 public:
  Listener() = default;
  ~Listener();  // removes the socket it created
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Empty on success, else one line saying why not.
  std::string Open(const std::filesystem::path& socket_path);
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int lock_fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace machine_service
