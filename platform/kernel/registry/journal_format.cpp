/*
 * Encodes and decodes the journal's bytes. The header is 16 bytes of magic, version and zero
 * padding. Records are self-delimiting, and each checksum covers the length field and the body but
 * not the checksum field itself. AppendRecord lays out a record in place in one resized buffer and
 * fills in the checksum last. DecodeRecord rejects anything that is not one whole record, running
 * cheap field checks before the CRC, and copies the strings and data out only after every check
 * passes.
 */
#include "platform/kernel/registry/journal_format.h"

#include <cstring>

#include "platform/kernel/registry/crc32.h"

namespace ksim {

namespace {

constexpr std::uint8_t kMagic[8] = {'K', 'S', 'I', 'M', 'R', 'E', 'G', '\n'};
constexpr std::uint32_t kFormatVersion = 1;

void PutU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Writes each UTF-16 code unit low byte first; the caller must provide room for 2 bytes per unit.
void PutUtf16(std::uint8_t* at, std::u16string_view text) {
  for (char16_t c : text) {
    *at++ = static_cast<std::uint8_t>(c);
    *at++ = static_cast<std::uint8_t>(c >> 8);
  }
}

// An odd byte count would drop the last byte; DecodeRecord passes only even counts.
std::u16string GetUtf16(const std::uint8_t* at, std::size_t bytes) {
  std::u16string text(bytes / 2, u'\0');
  for (char16_t& c : text) {
    c = static_cast<char16_t>(at[0] | at[1] << 8);
    at += 2;
  }
  return text;
}

// Chains two CRC runs, one over the 4-byte length field and one over the body from offset 8. This
// skips bytes 4 to 7, where the result is stored.
std::uint32_t RecordChecksum(const std::uint8_t* record, std::size_t body_bytes) {
  const std::uint32_t crc = Crc32({record, 4});
  return Crc32({record + kRecordPrefixBytes, body_bytes}, crc);
}

bool IsKnownKind(std::uint8_t kind) {
  return kind >= static_cast<std::uint8_t>(RecordKind::kCreateKey) &&
         kind <= static_cast<std::uint8_t>(RecordKind::kDeleteValue);
}

// Key records carry no name, type or data; value records carry no data when deleting.
bool FieldsFitKind(RecordKind kind, std::uint32_t type, std::uint32_t name_bytes, std::uint32_t data_bytes) {
  switch (kind) {
    case RecordKind::kCreateKey:
    case RecordKind::kDeleteKey: return type == 0 && name_bytes == 0 && data_bytes == 0;
    case RecordKind::kDeleteValue: return type == 0 && data_bytes == 0;
    case RecordKind::kSetValue: return true;
  }
  return false;
}

}  // namespace

// resize zero-fills, so the 4 bytes after the magic and version stay zero.
void AppendJournalHeader(std::vector<std::uint8_t>* out) {
  const std::size_t at = out->size();
  out->resize(at + kJournalHeaderBytes, 0);
  std::memcpy(out->data() + at, kMagic, sizeof kMagic);
  PutU32(out->data() + at + sizeof kMagic, kFormatVersion);
}

bool IsJournalHeader(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kJournalHeaderBytes && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 &&
         GetU32(bytes.data() + sizeof kMagic) == kFormatVersion;
}

// Strings take 2 bytes per UTF-16 unit. For example, key "A", name "V" and 4 data bytes give 28 +
// 2 + 2 + 4 = 36 bytes, which is a body length of 28.
std::size_t EncodedRecordSize(std::size_t key_chars, std::size_t name_chars, std::size_t data_bytes) {
  return kRecordOverheadBytes + 2 * key_chars + 2 * name_chars + data_bytes;
}

void AppendRecord(const RecordFields& record, std::vector<std::uint8_t>* out) {
  const std::size_t size = EncodedRecordSize(record.key.size(), record.name.size(), record.data.size());
  const std::size_t start = out->size();
  // Growing the buffer first lets every field be written in place; the pointers into it are taken
  // only after the resize.
  out->resize(start + size);
  std::uint8_t* at = out->data() + start;
  const std::size_t body_bytes = size - kRecordPrefixBytes;
  PutU32(at, static_cast<std::uint32_t>(body_bytes));
  std::uint8_t* body = at + kRecordPrefixBytes;
  body[0] = static_cast<std::uint8_t>(record.kind);
  body[1] = body[2] = body[3] = 0;
  PutU32(body + 4, record.type);
  PutU32(body + 8, static_cast<std::uint32_t>(2 * record.key.size()));
  PutU32(body + 12, static_cast<std::uint32_t>(2 * record.name.size()));
  PutU32(body + 16, static_cast<std::uint32_t>(record.data.size()));
  std::uint8_t* payload = body + kRecordFixedBodyBytes;
  PutUtf16(payload, record.key);
  payload += 2 * record.key.size();
  PutUtf16(payload, record.name);
  payload += 2 * record.name.size();
  if (!record.data.empty()) std::memcpy(payload, record.data.data(), record.data.size());
  // The checksum is written last, once the length and body are final.
  PutU32(at + 4, RecordChecksum(at, body_bytes));
}

std::size_t DecodeRecord(std::span<const std::uint8_t> bytes, DecodedRecord* out) {
  if (bytes.size() < kRecordOverheadBytes) return 0;
  const std::uint8_t* at = bytes.data();
  const std::uint32_t body_bytes = GetU32(at);
  if (body_bytes < kRecordFixedBodyBytes || body_bytes > kMaxRecordBodyBytes) return 0;
  // This cannot underflow because the size is already at least the 28-byte overhead. A body that
  // runs past the buffer is a torn record.
  if (bytes.size() - kRecordPrefixBytes < body_bytes) return 0;
  const std::uint8_t* body = at + kRecordPrefixBytes;
  // Cheap structural checks first: a reader looking for the next record after damage tries every
  // offset, and almost all of them fail here without a checksum.
  if (!IsKnownKind(body[0]) || body[1] != 0 || body[2] != 0 || body[3] != 0) return 0;
  const auto kind = static_cast<RecordKind>(body[0]);
  const std::uint32_t type = GetU32(body + 4);
  const std::uint32_t key_bytes = GetU32(body + 8);
  const std::uint32_t name_bytes = GetU32(body + 12);
  const std::uint32_t data_bytes = GetU32(body + 16);
  // Every record names a key, so an empty key path counts as damage. Key and name lengths must
  // also be whole UTF-16 units.
  if (key_bytes == 0 || key_bytes % 2 != 0 || name_bytes % 2 != 0) return 0;
  // Summed in 64 bits so that three large 32-bit lengths cannot wrap around and match the body
  // length.
  const std::uint64_t payload = std::uint64_t{key_bytes} + name_bytes + data_bytes;
  if (payload != body_bytes - kRecordFixedBodyBytes) return 0;
  if (!FieldsFitKind(kind, type, name_bytes, data_bytes)) return 0;
  if (GetU32(at + 4) != RecordChecksum(at, body_bytes)) return 0;

  const std::uint8_t* payload_at = body + kRecordFixedBodyBytes;
  out->kind = kind;
  out->type = type;
  out->key = GetUtf16(payload_at, key_bytes);
  out->name = GetUtf16(payload_at + key_bytes, name_bytes);
  out->data.assign(payload_at + key_bytes + name_bytes, payload_at + key_bytes + name_bytes + data_bytes);
  return kRecordPrefixBytes + body_bytes;
}

}  // namespace ksim
