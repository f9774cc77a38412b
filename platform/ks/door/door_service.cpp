/*
 * Accepts local-socket clients, keeps one DoorConnection per accepted socket and counts open
 * connections per peer process, so that the last one of a process to end sends a kCloseProcess
 * request for it. mutex_ guards the connection list, the per-process counts and stopped_. Once
 * Stop has set stopped_, Accept closes every new socket. Finished connections are joined and
 * dropped whenever Accept or connection_count runs.
 */
#include "platform/ks/door/door_service.h"

#include <unistd.h>

#include "platform/ks/door/door_connection.h"
#include "platform/ks/door/door_request.h"

namespace ksim::ks::door {

DoorService::DoorService(double rate, Log log) : rate_(rate), log_(std::move(log)) {}

DoorService::~DoorService() { Stop(); }

void DoorService::Accept(int socket) {
  wire::PeerIdentity peer;
  // Only peers running as this process's effective user are served, and a peer whose credentials
  // can't be read is refused as well.
  if (!wire::PeerOf(socket, &peer) || peer.uid != geteuid()) {
    log_("machine: refused a connection from user " + std::to_string(peer.uid) + " (process " +
         std::to_string(peer.pid) + ")");
    close(socket);
    return;
  }
  std::shared_ptr<DoorConnection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      close(socket);
      return;
    }
    ReapFinishedLocked();
    connection = std::make_shared<DoorConnection>(*this, socket, peer);
    connections_.push_back(connection);
    ++connections_per_process_[peer.pid];
  }
  log_("machine: process " + std::to_string(peer.pid) + " connected");
  // Start runs after mutex_ is released, and ProcessLeft, which connections call, takes that same
  // mutex.
  connection->Start();
}

void DoorService::ProcessLeft(pid_t pid) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_per_process_.find(pid);
    // An unknown pid is ignored. With two connections from pid 7, the first to leave drops the
    // count to 1 and returns, and the second drops it to 0 and closes the process's handles.
    if (it == connections_per_process_.end() || --it->second > 0) return;
    connections_per_process_.erase(it);
  }
  Request request;
  request.operation = Operation::kCloseProcess;
  request.process_id = static_cast<std::uint32_t>(pid);
  Submit(std::move(request));
  log_("machine: process " + std::to_string(pid) + " left; its handles are closed");
}

void DoorService::Stop() {
  std::vector<std::shared_ptr<DoorConnection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    // The list is taken out under the lock so that Hangup and Join run without holding mutex_. A
    // second Stop, such as the one from the destructor, finds the list empty.
    connections.swap(connections_);
  }
  for (auto& connection : connections) connection->Hangup();
  // Every connection is hung up before any is joined, so they wind down together rather than one
  // after another.
  for (auto& connection : connections) connection->Join();
}

std::size_t DoorService::connection_count() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinishedLocked();
  return connections_.size();
}

void DoorService::ReapFinishedLocked() {
  std::erase_if(connections_, [](const std::shared_ptr<DoorConnection>& connection) {
    if (!connection->finished()) return false;
    connection->Join();
    return true;
  });
}

}  // namespace ksim::ks::door
