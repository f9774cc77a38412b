/*
 * Encodes and decodes the door's message bodies (requests, replies, hello and region messages) as
 * fields packed back to back in host byte order. Writer appends raw field bytes, putting a 32-bit
 * element count before byte strings and UTF-16 text. Reader takes them back in the same order and
 * checks each read against the bytes left. Each Decode requires the body to be used up exactly,
 * and a decode that fails partway may leave its output partly filled.
 */
#include "platform/ks/door/wire.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace ksim::ks::door::wire {

namespace {

class Writer {
 public:
  template <typename T>
  void Put(const T& value) {
    // Values are copied byte for byte as they sit in memory, which is why only trivially copyable
    // types are allowed.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }
  void PutBytes(std::span<const std::uint8_t> bytes) {
    Put(static_cast<std::uint32_t>(bytes.size()));
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
  void PutText(const std::u16string& text) {
    // The count is in UTF-16 code units, not bytes: a two-unit string is written as 2 followed by
    // 4 bytes.
    Put(static_cast<std::uint32_t>(text.size()));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out_.insert(out_.end(), bytes, bytes + text.size() * sizeof(char16_t));
  }
  Bytes Take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Every read checks the bytes left, so a short or lying body fails instead of reading past it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  template <typename T>
  bool Get(T* value) {
    static_assert(std::is_trivially_copyable_v<T>);
    // offset_ never passes in_.size(), so this subtraction can't wrap.
    if (in_.size() - offset_ < sizeof(T)) return false;
    std::memcpy(value, in_.data() + offset_, sizeof(T));
    offset_ += sizeof(T);
    return true;
  }
  bool GetCount(std::uint32_t* count, std::size_t element_size) {
    // Any count whose elements couldn't fit in the bytes left is rejected before anything is
    // allocated. With 10 bytes left and 2-byte elements, counts above 5 fail.
    return Get(count) && *count <= (in_.size() - offset_) / element_size;
  }
  bool GetBytes(Bytes* bytes) {
    std::uint32_t size = 0;
    if (!GetCount(&size, 1)) return false;
    // GetCount has already checked `size`, so this range lies within the body.
    bytes->assign(in_.data() + offset_, in_.data() + offset_ + size);
    offset_ += size;
    return true;
  }
  bool GetText(std::u16string* text) {
    std::uint32_t size = 0;
    if (!GetCount(&size, sizeof(char16_t))) return false;
    text->resize(size);
    std::memcpy(text->data(), in_.data() + offset_, size * sizeof(char16_t));
    offset_ += size * sizeof(char16_t);
    return true;
  }
  bool AtEnd() const { return offset_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t offset_ = 0;
};

// Operation values above that of kCloseProcess are refused when decoding.
constexpr std::uint32_t kLastOperation = static_cast<std::uint32_t>(Operation::kCloseProcess);

}  // namespace

Bytes EncodeRequest(const Request& request, const std::vector<BufferRef>& buffers) {
  Writer w;
  w.Put(static_cast<std::uint32_t>(request.operation));
  w.Put(request.handle);
  w.Put(request.io_control);
  w.Put(request.category);
  w.PutText(request.path);
  w.PutBytes(request.input);
  w.PutBytes(request.output);
  w.Put(static_cast<std::uint32_t>(buffers.size()));
  for (const BufferRef& buffer : buffers) {
    w.Put(buffer.region);
    w.Put(buffer.extent);
  }
  w.Put(static_cast<std::uint8_t>(request.manual_reset));
  w.Put(static_cast<std::uint8_t>(request.initial_state));
  w.Put(request.timeout);
  return w.Take();
}

bool DecodeRequest(std::span<const std::uint8_t> body, Request* request, std::vector<BufferRef>* buffers) {
  Reader r(body);
  std::uint32_t operation = 0;
  if (!r.Get(&operation) || operation > kLastOperation) return false;
  request->operation = static_cast<Operation>(operation);
  std::uint32_t count = 0;
  if (!r.Get(&request->handle) || !r.Get(&request->io_control) || !r.Get(&request->category) ||
      !r.GetText(&request->path) || !r.GetBytes(&request->input) || !r.GetBytes(&request->output) ||
      !r.GetCount(&count, sizeof(std::uint64_t) + sizeof(std::uint32_t))) {
    return false;
  }
  buffers->resize(count);
  for (BufferRef& buffer : *buffers) {
    if (!r.Get(&buffer.region) || !r.Get(&buffer.extent)) return false;
  }
  std::uint8_t manual_reset = 0, initial_state = 0;
  if (!r.Get(&manual_reset) || !r.Get(&initial_state) || !r.Get(&request->timeout)) return false;
  request->manual_reset = manual_reset != 0;
  request->initial_state = initial_state != 0;
  // A body with bytes left after the timeout is refused.
  return r.AtEnd();
}

Bytes EncodeReply(const Reply& reply, const std::vector<std::uint32_t>& used) {
  Writer w;
  w.Put(reply.status);
  // information always goes on the wire as 64 bits, and DecodeReply narrows it back to ULONG_PTR.
  w.Put(static_cast<std::uint64_t>(reply.information));
  w.PutBytes(reply.output);
  w.Put(reply.handle);
  w.Put(static_cast<std::uint32_t>(reply.interfaces.size()));
  for (const InterfaceRecord& record : reply.interfaces) {
    w.PutText(record.path);
    w.Put(record.category);
    w.PutText(record.reference);
    w.Put(static_cast<std::uint32_t>(record.pin_directions.size()));
    for (BOOL direction : record.pin_directions) w.Put(direction);
    w.Put(static_cast<std::uint32_t>(record.mediums.size()));
    for (const KSPIN_MEDIUM& medium : record.mediums) w.Put(medium);
  }
  w.Put(static_cast<std::uint32_t>(used.size()));
  for (std::uint32_t bytes : used) w.Put(bytes);
  return w.Take();
}

bool DecodeReply(std::span<const std::uint8_t> body, Reply* reply, std::vector<std::uint32_t>* used) {
  Reader r(body);
  std::uint64_t information = 0;
  std::uint32_t count = 0;
  if (!r.Get(&reply->status) || !r.Get(&information) || !r.GetBytes(&reply->output) || !r.Get(&reply->handle) ||
      !r.GetCount(&count, 3 * sizeof(std::uint32_t) + sizeof(GUID))) {
    return false;
  }
  reply->information = static_cast<ULONG_PTR>(information);
  reply->interfaces.resize(count);
  for (InterfaceRecord& record : reply->interfaces) {
    std::uint32_t directions = 0, mediums = 0;
    if (!r.GetText(&record.path) || !r.Get(&record.category) || !r.GetText(&record.reference) ||
        !r.GetCount(&directions, sizeof(BOOL))) {
      return false;
    }
    record.pin_directions.resize(directions);
    // These Gets can't fail, because GetCount just checked that `directions` BOOLs fit in the
    // bytes left. The same holds for the mediums and for used below.
    for (BOOL& direction : record.pin_directions) r.Get(&direction);
    if (!r.GetCount(&mediums, sizeof(KSPIN_MEDIUM))) return false;
    record.mediums.resize(mediums);
    for (KSPIN_MEDIUM& medium : record.mediums) r.Get(&medium);
  }
  if (!r.GetCount(&count, sizeof(std::uint32_t))) return false;
  used->resize(count);
  for (std::uint32_t& bytes : *used) r.Get(&bytes);
  return r.AtEnd();
}

Bytes EncodeHello(const Hello& hello) {
  Writer w;
  w.Put(hello.rate);
  return w.Take();
}

bool DecodeHello(std::span<const std::uint8_t> body, Hello* hello) {
  Reader r(body);
  // A hello must carry a positive rate and nothing else.
  return r.Get(&hello->rate) && r.AtEnd() && hello->rate > 0;
}

Bytes EncodeRegion(const RegionMessage& message) {
  Writer w;
  w.Put(message.region);
  w.Put(message.size);
  return w.Take();
}

bool DecodeRegion(std::span<const std::uint8_t> body, RegionMessage* message) {
  Reader r(body);
  return r.Get(&message->region) && r.Get(&message->size) && r.AtEnd();
}

}  // namespace ksim::ks::door::wire
