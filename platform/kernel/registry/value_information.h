// Fills the KEY_VALUE_*_INFORMATION structures that ZwQueryValueKey returns.
#pragma once

#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"

namespace ksim {

// Writes what fits of `value` in the layout of `information_class` to `buffer` (any alignment)
// and sets `*result_length` to the size the whole would take. Classes other than basic, full and
// partial give STATUS_INVALID_PARAMETER.
NTSTATUS FillKeyValueInformation(KEY_VALUE_INFORMATION_CLASS information_class, const RegistryValueView& value,
                                 void* buffer, ULONG length, ULONG* result_length);

}  // namespace ksim
