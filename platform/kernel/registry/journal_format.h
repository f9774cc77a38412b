// The bytes of the registry journal: a file header, then records appended one after another.
//
// A record is  u32 body length | u32 CRC-32 of (length field + body) | body,
// and the body is  u8 kind | 3 zero bytes | u32 value type | u32 key bytes | u32 name bytes |
// u32 data bytes | key path (UTF-16LE) | value name (UTF-16LE) | data.
// All integers are little-endian. The length is inside the checksum so that a damaged length can
// not send the reader to a wrong place that happens to check out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/nt_types.h"

namespace ksim {

enum class RecordKind : std::uint8_t {
  kCreateKey = 1,    // the key and any missing ancestors exist
  kDeleteKey = 2,    // the key, its subkeys and all their values are gone
  kSetValue = 3,     // the value holds this type and data
  kDeleteValue = 4,  // the value is gone
};

struct RecordFields {
  RecordKind kind = RecordKind::kSetValue;
  std::u16string_view key;
  std::u16string_view name;
  ULONG type = 0;
  std::span<const std::uint8_t> data;
};

struct DecodedRecord {
  RecordKind kind = RecordKind::kSetValue;
  std::u16string key;
  std::u16string name;
  ULONG type = 0;
  std::vector<std::uint8_t> data;
};

inline constexpr std::size_t kJournalHeaderBytes = 16;
inline constexpr std::size_t kRecordPrefixBytes = 8;  // length and checksum
inline constexpr std::size_t kRecordFixedBodyBytes = 20;
inline constexpr std::size_t kRecordOverheadBytes = kRecordPrefixBytes + kRecordFixedBodyBytes;
// No record is larger; a length above it is damage, not data.
inline constexpr std::size_t kMaxRecordBodyBytes = 64u << 20;

void AppendJournalHeader(std::vector<std::uint8_t>* out);
bool IsJournalHeader(std::span<const std::uint8_t> bytes);

std::size_t EncodedRecordSize(std::size_t key_chars, std::size_t name_chars, std::size_t data_bytes);
// Appends one complete record to `out`.
void AppendRecord(const RecordFields& record, std::vector<std::uint8_t>* out);

// Decodes the record at the start of `bytes`. Returns its encoded size, or 0 when the bytes there
// are not one whole, intact record.
std::size_t DecodeRecord(std::span<const std::uint8_t> bytes, DecodedRecord* out);

}  // namespace ksim
