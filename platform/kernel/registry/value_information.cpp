#include "platform/kernel/registry/value_information.h"

#include <algorithm>
#include <cstring>

namespace ksim {

namespace {

// On x64 the data's offset rounds the end of the name up to an eight-byte boundary, so a caller
// sizing a buffer for full information allows up to six bytes of padding.
constexpr ULONG kDataAlignment = 8;
ULONG AlignDataOffset(ULONG offset) { return (offset + kDataAlignment - 1) & ~(kDataAlignment - 1); }

// Copies what fits of `bytes` to `offset` within a buffer of `length`; false when not all fits.
bool CopyWhatFits(void* buffer, ULONG length, ULONG offset, const void* bytes, ULONG size) {
  const ULONG room = length > offset ? length - offset : 0;
  const ULONG copied = std::min(room, size);
  if (copied > 0) std::memcpy(static_cast<std::uint8_t*>(buffer) + offset, bytes, copied);
  return copied == size;
}

// The fixed part goes through a local copy so that the caller's buffer needs no alignment.
template <typename Fixed>
void PutFixedPart(void* buffer, const Fixed& fixed, std::size_t fixed_bytes) {
  std::memcpy(buffer, &fixed, fixed_bytes);
}

NTSTATUS FillBasic(const RegistryValueView& value, void* buffer, ULONG length, ULONG* result_length) {
  constexpr ULONG kFixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
  const auto name_bytes = static_cast<ULONG>(value.name.size() * sizeof(WCHAR));
  *result_length = kFixed + name_bytes;
  if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
  KEY_VALUE_BASIC_INFORMATION fixed{};
  fixed.Type = value.type;
  fixed.NameLength = name_bytes;
  PutFixedPart(buffer, fixed, kFixed);
  return CopyWhatFits(buffer, length, kFixed, value.name.data(), name_bytes) ? STATUS_SUCCESS
                                                                            : STATUS_BUFFER_OVERFLOW;
}

NTSTATUS FillFull(const RegistryValueView& value, void* buffer, ULONG length, ULONG* result_length) {
  constexpr ULONG kFixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
  const auto name_bytes = static_cast<ULONG>(value.name.size() * sizeof(WCHAR));
  const auto data_bytes = static_cast<ULONG>(value.data.size());
  // Without data there is no data offset to give (Windows reports all ones).
  const ULONG data_offset = data_bytes > 0 ? AlignDataOffset(kFixed + name_bytes) : ~ULONG{0};
  *result_length = data_bytes > 0 ? data_offset + data_bytes : kFixed + name_bytes;
  if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
  KEY_VALUE_FULL_INFORMATION fixed{};
  fixed.Type = value.type;
  fixed.DataOffset = data_offset;
  fixed.DataLength = data_bytes;
  fixed.NameLength = name_bytes;
  PutFixedPart(buffer, fixed, kFixed);
  bool whole = CopyWhatFits(buffer, length, kFixed, value.name.data(), name_bytes);
  if (data_bytes > 0) whole = CopyWhatFits(buffer, length, data_offset, value.data.data(), data_bytes) && whole;
  return whole ? STATUS_SUCCESS : STATUS_BUFFER_OVERFLOW;
}

NTSTATUS FillPartial(const RegistryValueView& value, void* buffer, ULONG length, ULONG* result_length) {
  constexpr ULONG kFixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
  const auto data_bytes = static_cast<ULONG>(value.data.size());
  *result_length = kFixed + data_bytes;
  if (length < kFixed) return STATUS_BUFFER_TOO_SMALL;
  KEY_VALUE_PARTIAL_INFORMATION fixed{};
  fixed.Type = value.type;
  fixed.DataLength = data_bytes;
  PutFixedPart(buffer, fixed, kFixed);
  return CopyWhatFits(buffer, length, kFixed, value.data.data(), data_bytes) ? STATUS_SUCCESS
                                                                            : STATUS_BUFFER_OVERFLOW;
}

}  // namespace

NTSTATUS FillKeyValueInformation(KEY_VALUE_INFORMATION_CLASS information_class, const RegistryValueView& value,
                                 void* buffer, ULONG length, ULONG* result_length) {
  switch (information_class) {
    case KeyValueBasicInformation: return FillBasic(value, buffer, length, result_length);
    case KeyValueFullInformation: return FillFull(value, buffer, length, result_length);
    case KeyValuePartialInformation: return FillPartial(value, buffer, length, result_length);
    default: return STATUS_INVALID_PARAMETER;
  }
}

}  // namespace ksim
