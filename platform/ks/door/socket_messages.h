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
// The caller serialises writers. `fd` >= 0 is handed over with the message.
bool WriteMessage(int socket, MessageKind kind, std::uint64_t tag, std::span<const std::uint8_t> body, int fd = -1);

struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
};
// What the kernel recorded when the peer connected (never what the peer says).
bool PeerOf(int socket, PeerIdentity* peer);

}  // namespace ksim::ks::door::wire
