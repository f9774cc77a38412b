// One application process's connection to the door service: a reader that takes messages apart,
// a few workers that carry requests through the door (so one slow request does not hold up the
// process's other threads), and a writer for the socket's rare full moments. Stream requests,
// which only queue, are carried and answered by the reader itself. Whoever has a message to send
// (the reader, a worker, a machine thread completing a read) writes it on the spot when the socket
// is free and takes it whole; otherwise the message joins a queue the writer empties in order, so
// the machine's threads never wait on the socket and the messages keep their order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ks/door/door_request.h"
#include "platform/ks/door/shared_region.h"
#include "platform/ks/door/socket_messages.h"

namespace ksim::ks::door {

class DoorService;

class DoorConnection : public std::enable_shared_from_this<DoorConnection> {
 public:
  DoorConnection(DoorService& service, int socket, wire::PeerIdentity peer);
  ~DoorConnection();
  DoorConnection(const DoorConnection&) = delete;
  DoorConnection& operator=(const DoorConnection&) = delete;

  void Start();
  // Makes the reader see the end of the connection; the connection then winds itself down.
  void Hangup();
  // Waits for the wind-down to finish.
  void Join();
  bool finished() const;
  const wire::PeerIdentity& peer() const { return peer_; }

 private:
  // Who sends: the reader waits while messages are queued (a process that does not read its
  // replies stops being read); the others never wait.
  enum class Sender { kReader, kOther };
  // How a request is answered: a kReply at once (and a kCompletion later when it went pending),
  // or, for a kStreamRequest, only ever one kCompletion.
  enum class Answer { kReply, kCompletionOnly };

  void ReadLoop();
  void HandleMessage(wire::Message& message);
  void HandleRequest(std::uint64_t tag, const wire::Message& message, Answer answer);
  void Execute(std::uint64_t tag, Request request, const std::vector<wire::BufferRef>& buffers, Sender sender,
               Answer answer);
  bool AttachStreamBuffers(Request& request, const std::vector<wire::BufferRef>& buffers,
                           std::vector<std::shared_ptr<SharedRegion>>* regions);
  void SendAnswer(std::uint64_t tag, const Reply& reply, Sender sender, Answer answer);
  void SendReply(std::uint64_t tag, const Reply& reply, Sender sender);
  void SendCompletion(std::uint64_t tag, const Reply& reply, const std::vector<std::shared_ptr<SharedRegion>>& regions,
                      Sender sender);
  void ReplyStatus(std::uint64_t tag, NTSTATUS status, Sender sender, Answer answer = Answer::kReply);
  void Send(Bytes message, Sender sender);
  // For the reader: waits while messages are queued for the socket.
  void AwaitRoom();
  void AwaitRoomLocked(std::unique_lock<std::mutex>& lock);
  void WriteLoop();
  void WorkLoop();
  void Post(std::function<void()> job);
  void WindDown();

  DoorService& service_;
  const int socket_;
  const wire::PeerIdentity peer_;
  std::thread reader_;
  std::thread writer_;

  std::mutex regions_mutex_;
  std::map<std::uint64_t, std::shared_ptr<SharedRegion>> regions_;

  std::mutex out_mutex_;
  std::condition_variable out_changed_;
  std::deque<Bytes> out_;       // messages waiting for the socket, in order (the first maybe the rest of one)
  bool socket_taken_ = false;   // a thread is writing on the socket
  bool socket_broken_ = false;  // nothing more goes out
  bool out_closed_ = false;     // the connection winds down: nothing more is queued

  std::mutex work_mutex_;
  std::condition_variable work_ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_workers_ = 0;
  bool work_closed_ = false;

  mutable std::mutex state_mutex_;
  bool finished_ = false;
};

}  // namespace ksim::ks::door
