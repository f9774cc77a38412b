/*
 * Builds host shared-memory names from NT object names under a process-wide prefix. The prefix is
 * read once, from the environment or else the user id, into a mutex-guarded static that
 * SetSharedMemoryPrefix may replace; PosixSectionName then joins '/', the prefix, '.' and each
 * encoded code unit.
 */
#include "platform/kernel/section/shm_name.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ksim {

namespace {

// The host's limit on one file name (NAME_MAX); the shared-memory name is a file in one directory.
constexpr std::size_t kMaxHostNameLength = 255;
// Leaves room for the encoded name inside the host's 255-character limit.
constexpr std::size_t kMaxPrefixLength = 64;

bool IsValidPrefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kMaxPrefixLength) return false;
  for (char c : prefix) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string DefaultPrefix() {
  const char* configured = std::getenv("CAPDRV_SHM_PREFIX");
  if (configured != nullptr) {
    // An invalid setting is reported once, when the state is first built, and the default is used
    // instead.
    if (IsValidPrefix(configured)) return configured;
    std::fprintf(stderr, "CAPDRV_SHM_PREFIX \"%s\" is not 1-64 characters of [A-Za-z0-9._-]; using the default\n",
                 configured);
  }
  return "capdrv-u" + std::to_string(::getuid());
}

struct PrefixState {
  std::mutex mutex;
  std::string prefix = DefaultPrefix();
};

PrefixState& prefix_state() {
  static PrefixState state;
  return state;
}

void AppendEncoded(std::string& out, char16_t unit) {
  // Folding first makes 'a' and 'A' give the same host name; a backslash (0x005C) is not kept and
  // becomes "_005c".
  if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  const bool kept = (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'-';
  if (kept) {
    out.push_back(static_cast<char>(unit));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('_');
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

}  // namespace

std::string SharedMemoryPrefix() {
  PrefixState& state = prefix_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.prefix;
}

bool SetSharedMemoryPrefix(const std::string& prefix) {
  if (!IsValidPrefix(prefix)) return false;
  PrefixState& state = prefix_state();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.prefix = prefix;
  return true;
}

NTSTATUS PosixSectionName(std::u16string_view nt_name, std::string* posix_name) {
  if (nt_name.empty()) return STATUS_OBJECT_NAME_INVALID;
  if (nt_name.front() != u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
  std::string name(1, '/');
  name.append(SharedMemoryPrefix()).push_back('.');
  for (char16_t unit : nt_name) AppendEncoded(name, unit);
  // The leading '/' is not part of the host file name, hence size() - 1; e.g. prefix "p" and name
  // "\A" give "/p._005cA", and 8 characters are checked.
  if (name.size() - 1 > kMaxHostNameLength) return STATUS_OBJECT_NAME_INVALID;
  *posix_name = std::move(name);
  return STATUS_SUCCESS;
}

}  // namespace ksim
