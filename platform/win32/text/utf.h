// UTF-8 and UTF-16 conversion (the ANSI code page of this system is UTF-8). Invalid input becomes
// U+FFFD, as Windows' conversions without MB_ERR_INVALID_CHARS do.
#pragma once

#include <string>
#include <string_view>

namespace win32::text {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace win32::text
