// The card's custom property set as the control tool reaches it: by the names of the shared
// contract (the full setting name, "CUSTOM.NAME", or the contract's short alias), with values
// written the way people type them: one number for a word, comma-separated numbers for records
// and byte blocks, a string for a piece of OSD text. "osdtext" sets the whole text of the current
// OSD region in its four pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"
#include "platform/ks/user/ks_user.h"
#include "shared/custom_property_contract.h"

namespace ctl {

using CustomInfo = custom_property::PropertyInfo;

// By name or alias, any case; null when the contract has no such name.
const CustomInfo* FindCustomProperty(std::string_view name);
// The name people use: the alias when there is one, else the full name.
std::string CustomName(const CustomInfo& info);
const char* DirectionText(const CustomInfo& info);

// The pseudo-name that writes all four pieces of the current OSD region's text.
inline constexpr std::string_view kWholeOsdText = "osdtext";
inline constexpr std::size_t kWholeOsdTextChars = custom_property::kTextBytes - 1;

// The value buffer a set sends, from the text after '='; on bad text, empty with `error` set.
std::vector<std::uint8_t> ParseCustomValue(const CustomInfo& info, const std::string& text, std::string* error);
// A value buffer as it prints.
std::string FormatCustomValue(const CustomInfo& info, const std::vector<std::uint8_t>& data);
// The same value as JSON: a word as a number, a piece of text as a string (up to its first NUL),
// anything else as an array of the numbers --get prints.
std::string CustomValueJson(const CustomInfo& info, const std::vector<std::uint8_t>& data);

// One request of the set on a filter handle. A get starts from a zeroed buffer of the item's size
// and gets back what the driver returned (the buffer cut to the length it reported).
HRESULT GetCustom(HANDLE filter, const CustomInfo& info, std::vector<std::uint8_t>* data);
HRESULT SetCustom(HANDLE filter, const CustomInfo& info, const std::vector<std::uint8_t>& data);

}  // namespace ctl
