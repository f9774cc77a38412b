/*
 * Runs one of the registry test roles inside a child process and supplies the value names and byte
 * patterns that the parent tests compare against. RunChildRoleFromEnvironment reads the role and
 * folder from two environment variables, opens the store in that folder, opens or creates the
 * driver key, and then hands the key to the named role. Each role writes through ZwSetValueKey
 * and, on success, ends the process with _exit(0), so the store is never closed or flushed. Any
 * failure before that point is reported instead as one of the ChildFailure exit codes.
 */
#include "tests/platform/registry/registry_child_roles.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/registry/registry.h"
#include "platform/kernel/registry/registry_store.h"
#include "tests/platform/registry/registry_test_support.h"

namespace registry_test {

namespace {

// 4096 bytes per value, so a record cut in half leaves part of one value's bytes.
constexpr std::size_t kPatternBytes = 4096;

// Exit codes 1 to 5 say where a child failed, and 0 is kept for success.
enum ChildFailure {
  kOpenStoreFailed = 1,
  kOpenKeyFailed = 2,
  kSetValueFailed = 3,
  kCompactFailed = 4,
  kUnknownRole = 5,
};

UNICODE_STRING Counted(std::u16string_view text) {
  return {static_cast<USHORT>(text.size() * 2), static_cast<USHORT>(text.size() * 2),
          const_cast<PWSTR>(text.data())};
}

NTSTATUS SetValue(HANDLE key, std::u16string_view name, ULONG type, const std::vector<std::uint8_t>& data) {
  UNICODE_STRING counted = Counted(name);
  return ZwSetValueKey(key, &counted, 0, type, const_cast<std::uint8_t*>(data.data()),
                       static_cast<ULONG>(data.size()));
}

// The int result is only reached on failure. On success, _exit ends the process without running
// destructors or exit handlers, so nothing closes the store.
int WriteAndExit(HANDLE key) {
  if (!NT_SUCCESS(SetValue(key, kChildDwordName, REG_DWORD, BytesOf(kChildDwordValue))) ||
      !NT_SUCCESS(SetValue(key, kChildStringName, REG_SZ, WideStringBytes(kChildStringValue)))) {
    return kSetValueFailed;
  }
  // Ends like a process that is killed: no close, no flush.
  _exit(0);
}

int OverwriteThenCompact(HANDLE key) {
  for (int index = 0; index < kJournaledValueCount; ++index) {
    if (!NT_SUCCESS(SetValue(key, JournaledValueName(index), REG_BINARY, NewPattern(index)))) return kSetValueFailed;
  }
  // Current() is the store that RunChildRoleFromEnvironment opened, so this role cannot run
  // without it.
  if (!NT_SUCCESS(ksim::RegistryStore::Current()->Compact())) return kCompactFailed;
  _exit(0);
}

int ResaveHalfChanged(HANDLE key) {
  for (int index = 0; index < kJournaledValueCount; ++index) {
    // With 8 values, indexes 0 to 3 are rewritten unchanged and 4 to 7 get their new pattern.
    const bool changed = index >= kJournaledValueCount / 2;
    if (!NT_SUCCESS(SetValue(key, JournaledValueName(index), REG_BINARY,
                             changed ? NewPattern(index) : OldPattern(index)))) {
      return kSetValueFailed;
    }
  }
  _exit(0);
}

std::vector<std::uint8_t> Pattern(int index, std::uint8_t generation) {
  std::vector<std::uint8_t> bytes(kPatternBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Generation 1 gives bytes 64 to 117 and generation 2 gives 128 to 181, so no byte of an old
    // pattern equals any byte of a new one. For example, index 0 starts 0x40, 0x41, … when old and
    // 0x80, 0x81, … when new.
    bytes[i] = static_cast<std::uint8_t>(generation * 0x40 + index * 7 + i % 5);
  }
  return bytes;
}

}  // namespace

std::u16string JournaledValueName(int index) {
  // Index 0 gives JournaledValueA, and the 8 values run from A to H.
  return u"JournaledValue" + std::u16string(1, static_cast<char16_t>(u'A' + index));
}

std::vector<std::uint8_t> OldPattern(int index) { return Pattern(index, 1); }
std::vector<std::uint8_t> NewPattern(int index) { return Pattern(index, 2); }

bool RunChildRoleFromEnvironment(int* exit_code) {
  const char* role = std::getenv(kChildRoleVariable);
  const char* folder = std::getenv(kChildFolderVariable);
  // When either variable is unset, false tells the caller this process has no child role to run.
  if (role == nullptr || folder == nullptr) return false;
  if (!NT_SUCCESS(ksim::RegistryStore::Open(folder))) {
    *exit_code = kOpenStoreFailed;
    return true;
  }
  HANDLE key = nullptr;
  if (!NT_SUCCESS(ksim::OpenRegistryKeyByPath(kDriverKeyPath, &key, /*create=*/true))) {
    *exit_code = kOpenKeyFailed;
    return true;
  }
  // kUnknownRole stays set only if no name matches, since a role that succeeds never returns. A
  // role that fails returns its own code, and the later comparisons cannot match the same name.
  const std::string_view name(role);
  *exit_code = kUnknownRole;
  if (name == kRoleWriteAndExit) *exit_code = WriteAndExit(key);
  if (name == kRoleOverwriteThenCompact) *exit_code = OverwriteThenCompact(key);
  if (name == kRoleResaveHalfChanged) *exit_code = ResaveHalfChanged(key);
  return true;
}

}  // namespace registry_test
