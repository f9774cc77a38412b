// Where a named section lives on the host: an NT object name turned into a POSIX shared-memory name
// that no name can steer out of the shared-memory namespace.
//
// Every name starts with a prefix of its own, so parallel runs do not meet: CAPDRV_SHM_PREFIX when
// set (and valid), else "capdrv-u<uid>"; a process may set another one before it creates sections
// (a child process inherits it). ASCII letters are folded to upper case, as the Windows object
// directory matches names without regard to case; letters, digits, '.' and '-' are kept, and every
// other code unit (the path separators included) becomes '_' and four hex digits. So the encoding is
// one-to-one, has no '/' and can be read back from the host's listing.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/nt_status.h"
#include "platform/kernel/mm_types.h"

namespace ksim {

std::string SharedMemoryPrefix();
// False, with the prefix unchanged, unless it is 1 to 64 characters of letters, digits, '.', '-'
// and '_'.
bool SetSharedMemoryPrefix(const std::string& prefix);

// "/<prefix>.<encoded name>" in *posix_name, or STATUS_OBJECT_PATH_SYNTAX_BAD for a name that does
// not start with '\', STATUS_OBJECT_NAME_INVALID for an empty one or one too long for the host.
NTSTATUS PosixSectionName(std::u16string_view nt_name, std::string* posix_name);

}  // namespace ksim
