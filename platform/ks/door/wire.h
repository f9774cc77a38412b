// The door's requests and replies as bytes on a local socket, for applications in other processes.
// A message is a fixed header (body length, kind, tag) and a body. Every buffer crosses with its
// declared length; stream data does not cross in the body at all but in shared memory the client
// maps once per buffer and names by a region number. The process a request comes from is never
// part of a message: the receiving side takes it from the socket.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/ks/door/door_request.h"

namespace ksim::ks::door::wire {

// Larger bodies are refused before they are read: requests carry property buffers, not pictures.
constexpr std::uint32_t kMaxBody = 16u << 20;

enum class MessageKind : std::uint32_t {
  kHello = 1,       // service -> client, once: the machine's clock rate
  kRequest = 2,     // client -> service: a door request; answered by a kReply with the same tag
  kReply = 3,       // service -> client: the immediate answer
  kCompletion = 4,  // service -> client: a pending stream request completed
  kMapBuffer = 5,   // client -> service, with a memory file descriptor: region number and size
  kUnmapBuffer = 6, // client -> service: region number
  // client -> service: a stream request that gets no kReply: the service queues it and answers
  // only with its kCompletion, or, when it did not go pending, with a kCompletion carrying the
  // immediate answer. The client need not wait for the service before it returns pending.
  kStreamRequest = 7,
};

struct MessageHeader {
  std::uint32_t length = 0;  // body bytes that follow
  std::uint32_t kind = 0;
  std::uint64_t tag = 0;
};
static_assert(sizeof(MessageHeader) == 16);

// One stream buffer of a read or write: `extent` bytes at the start of a mapped region.
struct BufferRef {
  std::uint64_t region = 0;  // 0: no buffer (a header with no data)
  std::uint32_t extent = 0;
};

struct Hello {
  double rate = 1.0;  // machine seconds per real second
};

// Request: the payloads do not travel; `buffers` names where they are.
Bytes EncodeRequest(const Request& request, const std::vector<BufferRef>& buffers);
// False when the body is malformed (short, overlong, or an unknown operation).
bool DecodeRequest(std::span<const std::uint8_t> body, Request* request, std::vector<BufferRef>* buffers);

// Reply: the payloads' bytes stay in the regions; `used` says how many each frame filled.
Bytes EncodeReply(const Reply& reply, const std::vector<std::uint32_t>& used);
bool DecodeReply(std::span<const std::uint8_t> body, Reply* reply, std::vector<std::uint32_t>* used);

Bytes EncodeHello(const Hello& hello);
bool DecodeHello(std::span<const std::uint8_t> body, Hello* hello);

struct RegionMessage {
  std::uint64_t region = 0;
  std::uint64_t size = 0;
};
Bytes EncodeRegion(const RegionMessage& message);
bool DecodeRegion(std::span<const std::uint8_t> body, RegionMessage* message);

}  // namespace ksim::ks::door::wire
