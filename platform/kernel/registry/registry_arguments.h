// Checking the counted strings the registry calls receive.
#pragma once

#include <string_view>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/nt_types.h"

namespace ksim {

// The characters of a UNICODE_STRING, or `bad_status` for a null string, an odd byte count or a
// count without a buffer.
NTSTATUS ViewUnicodeString(const UNICODE_STRING* text, NTSTATUS bad_status, std::u16string_view* view);

}  // namespace ksim
