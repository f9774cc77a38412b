// What the child processes of the registry tests do, and the values they work on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry_test {

// The card's driver key, as the PnP manager would name it.
inline constexpr std::u16string_view kDriverKeyPath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\0000";

// write-and-exit: sets these through the Zw calls, then ends without closing or flushing the store.
inline constexpr const char* kRoleWriteAndExit = "write-and-exit";
inline constexpr std::u16string_view kChildDwordName = u"CustomAnalogVideoCropXPropertyA";
inline constexpr std::uint32_t kChildDwordValue = 7;
inline constexpr std::u16string_view kChildStringName = u"CustomDeviceInfoDirectoryProperty";
inline constexpr std::u16string_view kChildStringValue = u"\\??\\C:\\WINDOWS\\TW5864\\";

// overwrite-then-compact: sets every journaled value from its old to its new pattern (one record
// each, in index order), then compacts the store; ends with status 0 unless a crash hook ends it.
inline constexpr const char* kRoleOverwriteThenCompact = "overwrite-then-compact";
inline constexpr int kJournaledValueCount = 8;
std::u16string JournaledValueName(int index);
// resave-half-changed: writes every journaled value again, the first half with their old pattern
// (unchanged), the second half with their new one, as a driver's save writes back every setting.
inline constexpr const char* kRoleResaveHalfChanged = "resave-half-changed";
// Large enough that half a record leaves a recognisable half of a value behind.
std::vector<std::uint8_t> OldPattern(int index);
std::vector<std::uint8_t> NewPattern(int index);

}  // namespace registry_test
