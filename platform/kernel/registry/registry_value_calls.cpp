// ZwQueryValueKey, ZwSetValueKey, ZwDeleteValueKey and ZwFlushKey.
#include <cstdint>
#include <span>

#include "platform/kernel/irql.h"
#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_arguments.h"
#include "platform/kernel/registry/registry_key_object.h"
#include "platform/kernel/registry/value_information.h"

namespace {

// The longest value name in bytes.
constexpr USHORT kMaxValueNameBytes = 32767;

// Fails with STATUS_INVALID_PARAMETER on a string that cannot be viewed, and also on a name longer
// than kMaxValueNameBytes bytes.
NTSTATUS ViewValueName(PUNICODE_STRING ValueName, std::u16string_view* name) {
  if (NTSTATUS status = ksim::ViewUnicodeString(ValueName, STATUS_INVALID_PARAMETER, name); !NT_SUCCESS(status)) {
    return status;
  }
  return ValueName->Length > kMaxValueNameBytes ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

bool IsSupportedInformationClass(KEY_VALUE_INFORMATION_CLASS information_class) {
  return information_class == KeyValueBasicInformation || information_class == KeyValueFullInformation ||
         information_class == KeyValuePartialInformation;
}

}  // namespace

// Checks run in order: handle, information class, output pointers, then name. A bad handle is
// therefore reported ahead of any other bad argument.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,
                         ULONG Length, PULONG ResultLength) {
  ksim::RequireBelowDispatch("ZwQueryValueKey");
  ksim::ReferencedKey key(KeyHandle);
  if (!NT_SUCCESS(key.status())) return key.status();
  if (!IsSupportedInformationClass(KeyValueInformationClass)) return STATUS_INVALID_PARAMETER;
  // A null buffer is accepted when Length is zero, so a caller can learn the size it needs from
  // ResultLength.
  if (ResultLength == nullptr || (KeyValueInformation == nullptr && Length > 0)) return STATUS_INVALID_PARAMETER;
  std::u16string_view name;
  if (NTSTATUS status = ViewValueName(ValueName, &name); !NT_SUCCESS(status)) return status;
  NTSTATUS filled = STATUS_SUCCESS;
  // The callback runs only when the value exists. Otherwise `found` carries the lookup's failure
  // and `filled` is never used.
  const NTSTATUS found = key.store().VisitValue(key.path(), name, [&](const ksim::RegistryValueView& value) {
    filled = ksim::FillKeyValueInformation(KeyValueInformationClass, value, KeyValueInformation, Length, ResultLength);
  });
  return NT_SUCCESS(found) ? filled : found;
}

// The third parameter is ignored.
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG, ULONG Type, PVOID Data, ULONG DataSize) {
  ksim::RequireBelowDispatch("ZwSetValueKey");
  ksim::ReferencedKey key(KeyHandle);
  if (!NT_SUCCESS(key.status())) return key.status();
  std::u16string_view name;
  if (NTSTATUS status = ViewValueName(ValueName, &name); !NT_SUCCESS(status)) return status;
  if (Data == nullptr && DataSize > 0) return STATUS_INVALID_PARAMETER;
  // A null Data with a zero size becomes an empty span, which stores a value with no data.
  const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(Data), Data == nullptr ? 0 : DataSize);
  return key.store().SetValue(key.path(), name, Type, data);
}

NTSTATUS ZwDeleteValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName) {
  ksim::RequireBelowDispatch("ZwDeleteValueKey");
  ksim::ReferencedKey key(KeyHandle);
  if (!NT_SUCCESS(key.status())) return key.status();
  std::u16string_view name;
  if (NTSTATUS status = ViewValueName(ValueName, &name); !NT_SUCCESS(status)) return status;
  return key.store().DeleteValue(key.path(), name);
}

NTSTATUS ZwFlushKey(HANDLE KeyHandle) {
  ksim::RequireBelowDispatch("ZwFlushKey");
  ksim::ReferencedKey key(KeyHandle);
  if (!NT_SUCCESS(key.status())) return key.status();
  return key.store().Flush();
}
