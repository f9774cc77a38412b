/*
 * Checks the machine service's message decoders against arbitrary bytes and builds the seed corpus
 * those bytes start from. PlayMessages cuts the input into header-and-body frames, as the reader
 * does, and passes each body to PlayBody. PlayBody picks a decoder by the header's kind and runs
 * CheckRoundTrip: decode, encode, decode again, then encode again and compare the bytes. A message
 * that decodes but will not decode once encoded, or whose encoding changes, aborts the process
 * through Fault. SeedInputs builds frames with Frame from the same encoders, some of them framed
 * wrongly on purpose.
 */
#include "tests/fuzz/wire_player.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/ks/door/wire.h"
#include "platform/ks/ks_ioctl.h"

namespace wire_fuzz {

namespace {

using namespace ksim::ks::door;
using wire::MessageKind;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "wire fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Decoding, encoding again and decoding that must give the same bytes once more: the encoding of
// a decoded message is its canonical form.
template <class Decoded, class Decode, class Encode>
bool CheckRoundTrip(std::span<const std::uint8_t> body, Decode decode, Encode encode, const char* kind) {
  Decoded first;
  // A body the decoder refuses is not a finding: false only keeps this message out of the decoded
  // count.
  if (!decode(body, &first)) return false;
  const Bytes canonical = encode(first);
  Decoded second;
  if (!decode(canonical, &second)) Fault(std::string(kind) + ": a decoded message does not decode once encoded");
  // Only bytes are compared, so Decoded needs no equality operator; a field the encoder changes or
  // drops shows up when the second encoding differs from the first.
  if (encode(second) != canonical) Fault(std::string(kind) + ": a decoded message changes when encoded again");
  return true;
}

// The request and reply decoders fill a message and a side list through two out-parameters; these
// pairs give CheckRoundTrip one Decoded object that holds both.
struct RequestMessage {
  Request request;
  std::vector<wire::BufferRef> buffers;
};
struct ReplyMessage {
  Reply reply;
  std::vector<std::uint32_t> used;
};

// Returns whether the body decoded. Kinds that share a body layout share a decoder, so a stream
// request is checked as a request and a completion as a reply.
bool PlayBody(std::uint32_t kind, std::span<const std::uint8_t> body) {
  switch (static_cast<MessageKind>(kind)) {
    case MessageKind::kRequest:
    case MessageKind::kStreamRequest:
      return CheckRoundTrip<RequestMessage>(
          body, [](std::span<const std::uint8_t> b, RequestMessage* m) { return wire::DecodeRequest(b, &m->request, &m->buffers); },
          [](const RequestMessage& m) { return wire::EncodeRequest(m.request, m.buffers); }, "request");
    case MessageKind::kReply:
    case MessageKind::kCompletion:
      return CheckRoundTrip<ReplyMessage>(
          body, [](std::span<const std::uint8_t> b, ReplyMessage* m) { return wire::DecodeReply(b, &m->reply, &m->used); },
          [](const ReplyMessage& m) { return wire::EncodeReply(m.reply, m.used); }, "reply");
    case MessageKind::kHello:
      return CheckRoundTrip<wire::Hello>(body, wire::DecodeHello, wire::EncodeHello, "hello");
    case MessageKind::kMapBuffer:
    case MessageKind::kUnmapBuffer:
      return CheckRoundTrip<wire::RegionMessage>(body, wire::DecodeRegion, wire::EncodeRegion, "region");
  }
  // A kind outside the enumeration, such as 99 in the unknown-kind seed, matches no case and
  // counts as not decoded.
  return false;
}

}  // namespace

// Framing as the reader does it: a header, then its body; a header announcing more than the
// largest body ends the stream (the reader disconnects), and so does a body cut short.
std::uint64_t PlayMessages(const std::uint8_t* data, std::size_t size) {
  std::uint64_t decoded = 0;
  std::size_t offset = 0;
  // offset never passes size, so the subtraction cannot wrap; trailing bytes too few for a header
  // are ignored.
  while (size - offset >= sizeof(wire::MessageHeader)) {
    wire::MessageHeader header;
    std::memcpy(&header, data + offset, sizeof header);
    offset += sizeof header;
    // Written as a subtraction so that a huge length cannot overflow offset plus length. Either
    // failure ends the whole input, not only this frame.
    if (header.length > wire::kMaxBody || header.length > size - offset) break;
    // A copy of exactly the body's bytes, so a read past it is a read past a heap block.
    const Bytes body(data + offset, data + offset + header.length);
    offset += header.length;
    if (PlayBody(header.kind, body)) ++decoded;
  }
  return decoded;
}

namespace {

// Writes a header (body length, kind, tag) and then the body. The length is the header's first
// field, which the oversized seed overwrites later.
std::vector<std::uint8_t> Frame(MessageKind kind, const Bytes& body, std::uint64_t tag = 1) {
  wire::MessageHeader header{static_cast<std::uint32_t>(body.size()), static_cast<std::uint32_t>(kind), tag};
  std::vector<std::uint8_t> out(sizeof header + body.size());
  std::memcpy(out.data(), &header, sizeof header);
  std::copy(body.begin(), body.end(), out.begin() + sizeof header);
  return out;
}

// A set-state property request on handle: the input holds the KSPROPERTY, and the output is four
// bytes whose first byte is 3.
Request Property(std::uint64_t handle) {
  Request request;
  request.operation = Operation::kDeviceControl;
  request.handle = handle;
  request.io_control = IOCTL_KS_PROPERTY;
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  request.input.resize(sizeof property);
  std::memcpy(request.input.data(), &property, sizeof property);
  request.output = {3, 0, 0, 0};
  return request;
}

}  // namespace

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SeedInputs() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  Request open;
  open.operation = Operation::kOpen;
  open.path = u"\\\\?\\root#capdrv#0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\{00000000}";
  // A read-stream request: the property request with its control code replaced and an output with
  // room for two stream headers.
  Request read = Property(7);
  read.io_control = IOCTL_KS_READ_STREAM;
  read.output.assign(2 * sizeof(KSSTREAM_HEADER), 0);
  Request wait;
  wait.operation = Operation::kWait;
  wait.handle = 9;
  wait.timeout = 333667;
  Request event;
  event.operation = Operation::kCreateEvent;
  event.manual_reset = true;
  seeds.push_back({"request-open", Frame(MessageKind::kRequest, wire::EncodeRequest(open, {}))});
  seeds.push_back({"request-property", Frame(MessageKind::kRequest, wire::EncodeRequest(Property(5), {}))});
  // Goes out with two buffer references, the second of which has zero as its second value.
  seeds.push_back({"request-read-two-buffers",
                   Frame(MessageKind::kRequest, wire::EncodeRequest(read, {{1, 506880}, {2, 0}}))});
  // Several frames in one input drive the loop in PlayMessages: four requests, then a map message
  // and an unmap message.
  std::vector<std::uint8_t> sequence;
  for (const Request& each : {open, Property(5), wait, event}) {
    std::vector<std::uint8_t> frame = Frame(MessageKind::kRequest, wire::EncodeRequest(each, {}));
    sequence.insert(sequence.end(), frame.begin(), frame.end());
  }
  std::vector<std::uint8_t> map = Frame(MessageKind::kMapBuffer, wire::EncodeRegion({1, 1u << 20}));
  std::vector<std::uint8_t> unmap = Frame(MessageKind::kUnmapBuffer, wire::EncodeRegion({1, 0}));
  sequence.insert(sequence.end(), map.begin(), map.end());
  sequence.insert(sequence.end(), unmap.begin(), unmap.end());
  seeds.push_back({"requests-in-a-row", sequence});

  // A reply with output bytes and one interface record, so the decoder's nested strings and lists
  // get a starting point.
  Reply reply;
  reply.status = STATUS_BUFFER_OVERFLOW;
  reply.information = 24;
  reply.output = {1, 2, 3, 4};
  InterfaceRecord record;
  record.path = u"\\\\?\\root#capdrv#0000";
  record.reference = u"{00000000-0000-0000-0000-000000000000}";
  record.pin_directions = {TRUE, FALSE};
  record.mediums.resize(1);
  reply.interfaces = {record};
  seeds.push_back({"reply-interfaces", Frame(MessageKind::kReply, wire::EncodeReply(reply, {}))});
  seeds.push_back({"completion-used", Frame(MessageKind::kCompletion, wire::EncodeReply(Reply{}, {506880, 0}))});
  seeds.push_back({"hello", Frame(MessageKind::kHello, wire::EncodeHello({1.0}))});

  // Hostile framing: a body cut short, an oversized announcement, an unknown kind.
  std::vector<std::uint8_t> cut = Frame(MessageKind::kRequest, wire::EncodeRequest(Property(5), {}));
  // Dropping the last three bytes leaves a header that announces more than follows, so
  // PlayMessages stops before decoding it.
  cut.resize(cut.size() - 3);
  seeds.push_back({"request-cut-short", cut});
  // Framed with an empty body; the length it announces is patched just below.
  seeds.push_back({"oversized", Frame(MessageKind::kRequest, Bytes{})});
  const std::uint32_t huge = wire::kMaxBody + 1;
  // Overwrites the first four bytes, which hold the length field as Frame writes it, with one past
  // the largest body, so the length check ends the stream.
  std::memcpy(seeds.back().second.data(), &huge, sizeof huge);
  seeds.push_back({"unknown-kind", Frame(static_cast<MessageKind>(99), Bytes(8, 0xFF))});
  return seeds;
}

}  // namespace wire_fuzz
