// GUIDs as the braced text that device interface names carry.
#pragma once

#include <string>

#include "platform/kernel/nt_types.h"

namespace ksim::ks {

std::u16string GuidToText(const GUID& guid, bool upper_case = false);
// Accepts the braced form in either case.
bool GuidFromText(const std::u16string& text, GUID* guid);
bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b);

}  // namespace ksim::ks
