/*
 * Sets up the Unix-domain socket the machine service listens on, and removes it again. Open first
 * checks that the path fits in sun_path, then makes sure the parent folder is a mode-0700 folder
 * owned by the effective user. It takes an exclusive, non-blocking flock on "<socket>.lock" and
 * deletes a leftover socket file that nobody answers on. Finally it binds, restricts the file to
 * 0600 and listens. The destructor closes the socket, unlinks the path only if bind succeeded, and
 * closes the lock file last, which releases the lock.
 */
#include "tools/machine/service_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace machine_service {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Created 0700 when missing; otherwise it must be a real folder of ours that nobody else can
// enter, or any user could reach (or replace) the socket.
std::string PrepareRuntimeFolder(const std::filesystem::path& folder) {
  // EEXIST falls through to the checks below. lstat does not follow a symlink, so a link to a
  // folder fails the folder test.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return SystemError("cannot create " + folder.string());
  struct stat status{};
  if (lstat(folder.c_str(), &status) != 0) return SystemError("cannot inspect " + folder.string());
  if (!S_ISDIR(status.st_mode)) return folder.string() + " is not a folder";
  if (status.st_uid != geteuid()) return folder.string() + " belongs to another user";
  if ((status.st_mode & 077) != 0) return folder.string() + " can be opened by other users (it must be mode 0700)";
  return "";
}

// A successful connect means a live service is listening; the probe socket is closed straight
// away.
bool SomeoneAnswers(const sockaddr_un& address) {
  int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool answered = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(probe);
  return answered;
}

}  // namespace

std::filesystem::path DefaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR is used. Without one, uid 1000 gets
  // /tmp/capdrv-1000/machine.sock.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "capdrv" / "machine.sock";
  return std::filesystem::path("/tmp") / ("capdrv-" + std::to_string(geteuid())) / "machine.sock";
}

std::string Listener::Open(const std::filesystem::path& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = socket_path.string();
  // The path must leave room for a terminating zero, which the zero-initialised address already
  // supplies.
  if (text.empty() || text.size() >= sizeof address.sun_path) return "socket path too long: " + text;
  std::memcpy(address.sun_path, text.data(), text.size());

  std::filesystem::path folder = socket_path.parent_path();
  if (folder.empty()) folder = ".";
  if (std::string problem = PrepareRuntimeFolder(folder); !problem.empty()) return problem;

  std::filesystem::path lock_path = text + ".lock";
  // O_NOFOLLOW refuses a symlink at the lock path. The lock is held for as long as lock_fd_ stays
  // open.
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return SystemError("cannot open " + lock_path.string());
  // Taking the lock before looking at the socket stops two services that start together from both
  // judging it stale.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return "another machine service already serves " + text;

  struct stat status{};
  if (lstat(text.c_str(), &status) == 0) {
    if (!S_ISSOCK(status.st_mode)) return text + " exists and is not a socket";
    if (SomeoneAnswers(address)) return "another machine service already serves " + text;
    unlink(text.c_str());  // left behind by a service that did not stop cleanly
  }

  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return SystemError("cannot create a socket");
  // A umask of 0177 makes bind create the socket file as 0600 from the start; the old mask is
  // restored straight after.
  mode_t previous = umask(0177);
  int bound = bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  umask(previous);
  if (bound != 0) return SystemError("cannot bind " + text);
  // Set as soon as bind succeeds, so if a later step fails the destructor still removes the file.
  path_ = socket_path;
  if (chmod(text.c_str(), 0600) != 0) return SystemError("cannot restrict " + text);
  if (listen(fd_, 16) != 0) return SystemError("cannot listen on " + text);
  return "";
}

Listener::~Listener() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty()) unlink(path_.c_str());
  if (lock_fd_ >= 0) close(lock_fd_);
}

}  // namespace machine_service
