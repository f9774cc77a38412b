// Text as a JSON string: quotes, backslashes and control characters escaped; bytes past ASCII
// taken as Latin-1, so any bytes a device returns make valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace ctl {

std::string JsonString(std::string_view text);

}  // namespace ctl
