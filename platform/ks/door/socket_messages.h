// Reading and writing the door's messages on a local stream socket, with a file descriptor riding
// along where a message hands one over, and the peer's identity as the socket reports it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "platform/ks/door/wire.h"

namespace ksim::ks::door::wire {

enum class ReadStatus {
  kMessage,    // a whole message
  kClosed,     // the peer hung up between messages
  kOversized,  // the header announced more than kMaxBody; the header is filled in, the body unread
  kFailed,     // the peer hung up inside a message, or the socket failed
};

struct Message {
  MessageHeader header;
  Bytes body;
  int fd = -1;  // a descriptor that came with the message; the caller owns it
};

ReadStatus ReadMessage(int socket, Message* message);

// Reads messages from a peer that hands over no descriptors (any that arrive are closed), taking
// whatever the socket holds in one receive: several small messages cost one system call, not two
// each. One reader per socket.
class BufferedReader {
 public:
  explicit BufferedReader(int socket) : socket_(socket) {}
  ReadStatus Next(Message* message);

 private:
  // Receives at least one more byte, so that `want` bytes from begin_ fit; false at the end.
  bool Fill(std::size_t want);

  static constexpr std::size_t kChunk = 64 * 1024;
  const int socket_;
  Bytes buffer_ = Bytes(kChunk);
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool hung_up_ = false;
};
// The caller serialises writers. `fd` >= 0 is handed over with the message.
bool WriteMessage(int socket, MessageKind kind, std::uint64_t tag, std::span<const std::uint8_t> body, int fd = -1);

// A whole message (header and body) as it goes on the socket.
Bytes FrameMessage(MessageKind kind, std::uint64_t tag, std::span<const std::uint8_t> body);

enum class SendStatus {
  kSent,        // all of it
  kWouldBlock,  // the socket is full: *sent bytes went out (maybe none), the rest must follow
  kFailed,      // the peer is gone or the socket failed
};
// Sends what the socket takes now without waiting. The caller serialises writers.
SendStatus SendWithoutWaiting(int socket, std::span<const std::uint8_t> bytes, std::size_t* sent);
// Sends all of it, waiting for room as long as it takes.
bool SendAll(int socket, std::span<const std::uint8_t> bytes);

struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
};
// What the kernel recorded when the peer connected (never what the peer says).
bool PeerOf(int socket, PeerIdentity* peer);

}  // namespace ksim::ks::door::wire
