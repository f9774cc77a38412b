// The Win32 registry calls on the machine's registry store.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/kernel/registry/registry_store.h"
#include "platform/ks/user/win32_errors.h"
#include "platform/win32/windows.h"

namespace {

// The fixed store paths that the three predefined root handles resolve to.
constexpr std::u16string_view kClassesRoot = u"\\REGISTRY\\MACHINE\\SOFTWARE\\Classes";
constexpr std::u16string_view kLocalMachine = u"\\REGISTRY\\MACHINE";
constexpr std::u16string_view kCurrentUser = u"\\REGISTRY\\USER\\Current";

// Handles of opened keys: their paths. Handle values stay clear of the predefined ones.
class KeyTable {
 public:
  static KeyTable& Instance() {
    static KeyTable table;
    return table;
  }
  // Every open or create gets a new handle, even for a path that is already open. Values start at
  // 0x1004 and grow by 4, so a closed handle's value is not handed out again.
  HKEY Add(std::u16string path) {
    std::lock_guard lock(mutex_);
    std::uint64_t value = next_ += 4;
    keys_.emplace(value, std::move(path));
    return reinterpret_cast<HKEY>(value);
  }
  bool Remove(HKEY key) {
    std::lock_guard lock(mutex_);
    return keys_.erase(reinterpret_cast<std::uint64_t>(key)) > 0;
  }
  // The predefined roots resolve without a table entry and need no closing; any other handle must
  // still be in the table.
  bool PathOf(HKEY key, std::u16string* path) {
    if (key == HKEY_CLASSES_ROOT) *path = kClassesRoot;
    else if (key == HKEY_LOCAL_MACHINE) *path = kLocalMachine;
    else if (key == HKEY_CURRENT_USER) *path = kCurrentUser;
    else {
      std::lock_guard lock(mutex_);
      auto it = keys_.find(reinterpret_cast<std::uint64_t>(key));
      if (it == keys_.end()) return false;
      *path = it->second;
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint64_t, std::u16string> keys_;
  std::uint64_t next_ = 0x1000;
};

// One status maps directly to ERROR_KEY_DELETED; every other status goes through the general
// NTSTATUS conversion.
LSTATUS Error(NTSTATUS status) {
  if (status == static_cast<NTSTATUS>(0xC000017C)) return ERROR_KEY_DELETED;
  return static_cast<LSTATUS>(ksuser::NtStatusToWin32(status));
}

// The full path of hKey\lpSubKey, or an error.
LSTATUS Resolve(HKEY key, LPCWSTR sub_key, std::u16string* path, std::shared_ptr<ksim::RegistryStore>* store) {
  *store = ksim::RegistryStore::Current();
  // Without a current registry store every call here fails with ERROR_NOT_READY.
  if (!*store) return ERROR_NOT_READY;
  if (!KeyTable::Instance().PathOf(key, path)) return ERROR_INVALID_HANDLE;
  if (sub_key != nullptr && *sub_key != 0) {
    std::u16string_view sub(sub_key);
    if (sub.front() == u'\\') return ERROR_BAD_PATHNAME;
    while (!sub.empty() && sub.back() == u'\\') sub.remove_suffix(1);
    *path += u'\\';
    *path += sub;
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The reserved, class, option, access and security arguments are ignored. *phkResult is nulled
// first so a failed call leaves no stale handle.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const SECURITY_ATTRIBUTES*,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, lpSubKey, &path, &store)) return error;
  bool created = false;
  // Missing keys on the way are created too, as RegCreateKeyEx does.
  NTSTATUS status = store->CreateKey(path, true, &created);
  if (!NT_SUCCESS(status)) return Error(status);
  *phkResult = KeyTable::Instance().Add(path);
  if (lpdwDisposition != nullptr) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, phkResult, nullptr);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, lpSubKey, &path, &store)) return error;
  // Unlike create, open fails with ERROR_FILE_NOT_FOUND for a missing key and creates nothing.
  if (!store->KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = KeyTable::Instance().Add(path);
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  return RegOpenKeyExW(hKey, lpSubKey, 0, KEY_ALL_ACCESS, phkResult);
}

LSTATUS RegCloseKey(HKEY hKey) {
  // Closing a predefined root always succeeds; closing an unknown or already closed handle gives
  // ERROR_INVALID_HANDLE.
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_LOCAL_MACHINE || hKey == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  return KeyTable::Instance().Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, nullptr, &path, &store)) return error;
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  // A null name addresses the key's default value, stored under the empty name; null data with a
  // zero size writes an empty value.
  std::u16string name = lpValueName == nullptr ? u"" : lpValueName;
  NTSTATUS status = store->SetValue(path, name, dwType, std::span<const std::uint8_t>(lpData, lpData == nullptr ? 0 : cbData));
  return NT_SUCCESS(status) ? ERROR_SUCCESS : Error(status);
}

// Creates or opens the sub key, writes its default value as REG_SZ and closes the temporary handle
// whatever the write returned. The size counts the terminating null in UTF-16 units, so "abc" is
// stored as 8 bytes; the last argument is ignored.
LSTATUS RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  if (dwType != REG_SZ || lpData == nullptr) return ERROR_INVALID_PARAMETER;
  HKEY key;
  if (LSTATUS error = RegCreateKeyW(hKey, lpSubKey, &key)) return error;
  std::u16string text(lpData);
  LSTATUS result = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  return result;
}

// With no size pointer, only the type is reported. With a size but no buffer, the needed byte
// count is returned. With a buffer that is too small, ERROR_MORE_DATA comes back with the needed
// count: an 8-byte value and *lpcbData of 6 yield 8.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, nullptr, &path, &store)) return error;
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  ksim::RegistryValue value;
  NTSTATUS status = store->GetValue(path, lpValueName == nullptr ? u"" : lpValueName, &value);
  if (!NT_SUCCESS(status)) return status == STATUS_OBJECT_NAME_NOT_FOUND ? ERROR_FILE_NOT_FOUND : Error(status);
  if (lpType != nullptr) *lpType = value.type;
  if (lpcbData == nullptr) return ERROR_SUCCESS;
  auto size = static_cast<DWORD>(value.data.size());
  if (lpData != nullptr && *lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (lpData != nullptr) std::copy(value.data.begin(), value.data.end(), lpData);
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// *lpcchName is the buffer size in characters including the terminator; on success it becomes the
// name length without it. A 5-character name needs at least 6; with less, ERROR_MORE_DATA is
// returned and *lpcchName is left as it was. A handle whose key has since been deleted gives
// ERROR_KEY_DELETED.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR, LPDWORD, void*) {
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, nullptr, &path, &store)) return error;
  if (lpName == nullptr || lpcchName == nullptr) return ERROR_INVALID_PARAMETER;
  if (!store->KeyExists(path)) return ERROR_KEY_DELETED;
  std::vector<std::u16string> names = store->SubkeyNames(path);
  if (dwIndex >= names.size()) return ERROR_NO_MORE_ITEMS;
  std::u16string name = names[dwIndex];
  std::size_t slash = name.rfind(u'\\');
  // Only the last path component is returned, whether SubkeyNames gives full paths or bare names.
  if (slash != std::u16string::npos) name = name.substr(slash + 1);
  if (name.size() >= *lpcchName) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), lpName);
  lpName[name.size()] = 0;
  *lpcchName = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// cchName goes through a local copy, so the caller never sees the written length.
LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  DWORD length = cchName;
  return RegEnumKeyExW(hKey, dwIndex, lpName, &length, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  // A null sub key is refused. An empty one resolves to hKey itself, which is then deleted if it
  // has no sub keys.
  if (lpSubKey == nullptr) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, lpSubKey, &path, &store)) return error;
  if (!store->KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  if (!store->SubkeyNames(path).empty()) return ERROR_ACCESS_DENIED;  // RegDeleteKey removes leaves only
  NTSTATUS status = store->DeleteKey(path);
  return NT_SUCCESS(status) ? ERROR_SUCCESS : Error(status);
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::u16string path;
  std::shared_ptr<ksim::RegistryStore> store;
  if (LSTATUS error = Resolve(hKey, nullptr, &path, &store)) return error;
  NTSTATUS status = store->DeleteValue(path, lpValueName == nullptr ? u"" : lpValueName);
  if (status == STATUS_OBJECT_NAME_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
  return NT_SUCCESS(status) ? ERROR_SUCCESS : Error(status);
}
