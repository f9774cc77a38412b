/*
 * Moves framed messages over a local stream socket: a header carrying body length, kind and tag,
 * followed by the body. ReceiveSome is the single receive path and takes in descriptors passed
 * with SCM_RIGHTS. ReadMessage reads a header and then exactly its body, while BufferedReader
 * receives whatever is pending and cuts messages out of its own buffer. SendWithDescriptor
 * attaches a descriptor to the first piece only, and SendWithoutWaiting serves callers that must
 * not block.
 */
#include "platform/ks/door/socket_messages.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ksim::ks::door::wire {

namespace {

// One receive of up to `size` bytes. Descriptors that arrive with it go to *keep_fd when it is
// given and still empty; any other one is closed, as no message carries it.
ssize_t ReceiveSome(int socket, std::uint8_t* data, std::size_t size, int* keep_fd) {
  for (;;) {
    iovec io{data, size};
    // There is room for four descriptors per receive, and MSG_CMSG_CLOEXEC below marks each
    // received one close-on-exec.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    // A failed receive leaves the control buffer as it was (unwritten): it has nothing to take.
    if (got < 0) return got;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS || c->cmsg_len < CMSG_LEN(0)) continue;
      // This is the number of bytes from this header's data to the end of the control buffer. The
      // count is clamped to it, so a cmsg_len larger than the buffer can't make the loop read
      // beyond it.
      const std::size_t room = static_cast<std::size_t>(control + sizeof control - reinterpret_cast<char*>(CMSG_DATA(c)));
      const std::size_t count = std::min<std::size_t>(c->cmsg_len - CMSG_LEN(0), room) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        if (keep_fd != nullptr && *keep_fd < 0) {
          *keep_fd = received;
        } else {
          close(received);
        }
      }
    }
    // Zero means the peer hung up, and callers tell that apart from an error by the sign.
    return got;
  }
}

// Receives exactly `size` bytes; the first descriptor that arrives on the way is kept in *fd.
bool ReceiveAll(int socket, std::uint8_t* data, std::size_t size, int* fd, bool* hung_up_at_start) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ReceiveSome(socket, data + done, size - done, fd);
    if (got <= 0) {
      // Only a clean hang-up before the first byte counts as a hang-up at the start. A hang-up
      // midway, or an error, leaves it false.
      if (hung_up_at_start != nullptr) *hung_up_at_start = got == 0 && done == 0;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool SendWithDescriptor(int socket, const std::uint8_t* data, std::size_t size, int fd) {
  std::size_t done = 0;
  while (done < size) {
    iovec io{const_cast<std::uint8_t*>(data + done), size - done};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // The descriptor rides only on the first piece. After an EINTR retry, done is still zero, so
    // it is attached again.
    if (fd >= 0 && done == 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&message);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(c), &fd, sizeof(int));
    }
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    done += static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

ReadStatus ReadMessage(int socket, Message* message) {
  message->fd = -1;
  bool hung_up = false;
  if (!ReceiveAll(socket, reinterpret_cast<std::uint8_t*>(&message->header), sizeof(MessageHeader), &message->fd,
                  &hung_up)) {
    return hung_up ? ReadStatus::kClosed : ReadStatus::kFailed;
  }
  // The length is checked before resizing, so no announced length can make the body allocation
  // exceed kMaxBody.
  if (message->header.length > kMaxBody) return ReadStatus::kOversized;
  message->body.resize(message->header.length);
  // A descriptor may come with the header or with the body. The first one lands in message->fd and
  // stays there, and later ones are closed.
  if (!ReceiveAll(socket, message->body.data(), message->body.size(), &message->fd, nullptr)) {
    return ReadStatus::kFailed;
  }
  return ReadStatus::kMessage;
}

ReadStatus BufferedReader::Next(Message* message) {
  message->fd = -1;
  // Fill returns false only at end of stream or on error. kClosed needs the hang-up to come with
  // nothing buffered, that is, between messages.
  while (end_ - begin_ < sizeof(MessageHeader)) {
    if (!Fill(sizeof(MessageHeader))) return hung_up_ && begin_ == end_ ? ReadStatus::kClosed : ReadStatus::kFailed;
  }
  std::memcpy(&message->header, buffer_.data() + begin_, sizeof(MessageHeader));
  if (message->header.length > kMaxBody) return ReadStatus::kOversized;
  // For example, a 100-byte body needs sizeof(MessageHeader) + 100 bytes buffered from begin_
  // before it is copied out.
  const std::size_t whole = sizeof(MessageHeader) + message->header.length;
  while (end_ - begin_ < whole) {
    if (!Fill(whole)) return ReadStatus::kFailed;
  }
  const auto* body = buffer_.data() + begin_ + sizeof(MessageHeader);
  message->body.assign(body, body + message->header.length);
  // Bytes past `whole` stay buffered as the start of the next message, which a later Next can take
  // without a receive.
  begin_ += whole;
  return ReadStatus::kMessage;
}

bool BufferedReader::Fill(std::size_t want) {
  // The buffer is compacted when the room from begin_ can't hold `want`, or when it is empty.
  // Callers only call Fill while end_ - begin_ < want, so afterwards the receive below always has
  // at least one free byte.
  if (buffer_.size() - begin_ < want || begin_ == end_) {
    // Move what is left to the front (usually nothing, or the start of one message).
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    // Once the buffer is empty after a large message, it shrinks back to kChunk. A 200 KiB body
    // leaves a buffer of over 200 KiB, and the next Fill for a header swaps in a fresh 64 KiB one.
    if (end_ == 0 && want <= kChunk && buffer_.size() > kChunk) Bytes(kChunk).swap(buffer_);  // after a large one
    if (buffer_.size() < want) buffer_.resize(want);
  }
  ssize_t got = ReceiveSome(socket_, buffer_.data() + end_, buffer_.size() - end_, nullptr);
  if (got < 0) return false;
  if (got == 0) {
    hung_up_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(got);
  return true;
}

bool WriteMessage(int socket, MessageKind kind, std::uint64_t tag, std::span<const std::uint8_t> body, int fd) {
  if (body.size() > kMaxBody) return false;
  // Header and body go out as one piece unless the body is large.
  Bytes message = FrameMessage(kind, tag, body);
  return SendWithDescriptor(socket, message.data(), message.size(), fd);
}

Bytes FrameMessage(MessageKind kind, std::uint64_t tag, std::span<const std::uint8_t> body) {
  Bytes message(sizeof(MessageHeader) + body.size());
  MessageHeader header{static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(kind), tag};
  std::memcpy(message.data(), &header, sizeof header);
  if (!body.empty()) std::memcpy(message.data() + sizeof header, body.data(), body.size());
  return message;
}

SendStatus SendWithoutWaiting(int socket, std::span<const std::uint8_t> bytes, std::size_t* sent) {
  *sent = 0;
  while (*sent < bytes.size()) {
    // MSG_DONTWAIT returns EAGAIN instead of waiting when the socket buffer is full. Whatever went
    // out before that stays counted in *sent, so the caller can resume from there.
    ssize_t now = send(socket, bytes.data() + *sent, bytes.size() - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (now < 0 && errno == EINTR) continue;
    if (now < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SendStatus::kWouldBlock;
    if (now <= 0) return SendStatus::kFailed;
    *sent += static_cast<std::size_t>(now);
  }
  return SendStatus::kSent;
}

bool SendAll(int socket, std::span<const std::uint8_t> bytes) {
  return SendWithDescriptor(socket, bytes.data(), bytes.size(), -1);
}

bool PeerOf(int socket, PeerIdentity* peer) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED gives the pid and uid recorded when the peer connected, and a short length is
  // rejected too.
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials) {
    return false;
  }
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  return true;
}

}  // namespace ksim::ks::door::wire
