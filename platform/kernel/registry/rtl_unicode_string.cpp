#include <cstddef>

#include "platform/kernel/registry/registry.h"

namespace {

// The longest string a USHORT byte count can hold with room for the terminator.
constexpr std::size_t kMaxUnicodeStringBytes = 0xFFFC;

}  // namespace

void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString) {
  DestinationString->Buffer = const_cast<PWSTR>(SourceString);
  if (SourceString == nullptr) {
    DestinationString->Length = DestinationString->MaximumLength = 0;
    return;
  }
  std::size_t characters = 0;
  while (SourceString[characters] != u'\0') ++characters;
  std::size_t bytes = characters * sizeof(WCHAR);
  if (bytes > kMaxUnicodeStringBytes) bytes = kMaxUnicodeStringBytes;
  DestinationString->Length = static_cast<USHORT>(bytes);
  DestinationString->MaximumLength = static_cast<USHORT>(bytes + sizeof(WCHAR));
}
