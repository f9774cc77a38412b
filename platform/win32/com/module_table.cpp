/*
 * Gives Win32 module handles to shared objects loaded with dlopen: each module is a heap record
 * whose address serves as its HMODULE, kept in a table keyed by absolute path together with a
 * reference count. LoadLibraryW canonicalises the path, then either reuses a record or calls
 * dlopen followed by DllMain attach; FreeLibrary counts down, and on the last reference it calls
 * DllMain detach and dlclose, while GetProcAddress goes through dlsym. The host program is a
 * record created on first use, with no library, whose path is read from /proc/self/exe. A single
 * recursive mutex guards the table, and the last error is kept per thread.
 */
#include <algorithm>
#include "platform/win32/com/module_table.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/win32/text/utf.h"

namespace win32::modules {

namespace {

struct Module {
  std::filesystem::path path;
  void* library = nullptr;  // null for the host program
  int references = 0;
  bool resources_loaded = false;
  std::optional<resources::ResourceBundle> resources;
};

using DllMainFunction = BOOL (*)(HINSTANCE, DWORD, LPVOID);

class Table {
 public:
  static Table& Instance() {
    static Table table;
    return table;
  }
  // Recursive because DllMain runs while this lock is held and may call back into LoadLibraryW or
  // GetProcAddress on the same thread.
  std::recursive_mutex mutex;
  std::map<std::string, std::unique_ptr<Module>> by_path;
  Module* program = nullptr;

  Module* Find(HMODULE handle) {
    // A null handle means the host program; any other handle must be the address of a record in
    // the table, found by a linear scan, and anything else gives null.
    if (handle == nullptr) return Program();
    for (auto& [path, module] : by_path)
      if (reinterpret_cast<HMODULE>(module.get()) == handle) return module.get();
    return nullptr;
  }
  Module* Program() {
    if (program == nullptr) {
      std::error_code error;
      auto module = std::make_unique<Module>();
      module->path = std::filesystem::read_symlink("/proc/self/exe", error);
      // The program record has no library, so FreeLibrary and GetProcAddress refuse it, and its
      // single reference is never released.
      module->references = 1;
      program = module.get();
      by_path.emplace(module->path.string(), std::move(module));
    }
    return program;
  }
};

thread_local DWORD last_error = ERROR_SUCCESS;

}  // namespace

std::optional<std::filesystem::path> PathOf(HMODULE handle) {
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  Module* module = table.Find(handle);
  if (module == nullptr) return std::nullopt;
  return module->path;
}

const resources::ResourceBundle* ResourcesOf(HMODULE handle) {
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  Module* module = table.Find(handle);
  if (module == nullptr) return nullptr;
  if (!module->resources_loaded) {
    // The flag is set before the load, so a bundle that fails to load is not retried and the
    // function keeps returning null.
    module->resources_loaded = true;
    module->resources = resources::LoadBundle(resources::BundlePathFor(module->path), nullptr);
  }
  return module->resources ? &*module->resources : nullptr;
}

}  // namespace win32::modules

using win32::modules::Module;
using win32::modules::Table;

DWORD GetLastError() { return win32::modules::last_error; }
void SetLastError(DWORD dwErrCode) { win32::modules::last_error = dwErrCode; }

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::filesystem::path path(win32::text::ToUtf8(lpLibFileName));
  std::error_code error;
  // Canonicalising lets two spellings of one file share a single record; if that fails, the path
  // is used exactly as given.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
  if (error) absolute = path;
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  auto found = table.by_path.find(absolute.string());
  if (found != table.by_path.end()) {
    // A repeat load only adds a reference and returns the same handle; DllMain is not called
    // again.
    ++found->second->references;
    return reinterpret_cast<HMODULE>(found->second.get());
  }
  void* library = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto module = std::make_unique<Module>();
  module->path = absolute;
  module->library = library;
  module->references = 1;
  auto handle = reinterpret_cast<HMODULE>(module.get());
  // The record is in the table before DllMain runs, so DllMain can already look up its own handle;
  // if DllMain returns FALSE, the record is removed and the library is closed.
  table.by_path.emplace(absolute.string(), std::move(module));
  if (auto entry = reinterpret_cast<win32::modules::DllMainFunction>(dlsym(library, "DllMain"))) {
    if (!entry(handle, DLL_PROCESS_ATTACH, nullptr)) {
      table.by_path.erase(absolute.string());
      dlclose(library);
      SetLastError(1114);  // ERROR_DLL_INIT_FAILED
      return nullptr;
    }
  }
  return handle;
}

BOOL FreeLibrary(HMODULE hLibModule) {
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  // A null handle is rejected here, although Find would map it to the program.
  Module* module = hLibModule == nullptr ? nullptr : table.Find(hLibModule);
  if (module == nullptr || module->library == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Returns TRUE without unloading while other references remain.
  if (--module->references > 0) return TRUE;
  // The library is saved first because erasing the entry destroys the record that module points
  // to.
  void* library = module->library;
  if (auto entry = reinterpret_cast<win32::modules::DllMainFunction>(dlsym(library, "DllMain")))
    entry(hLibModule, DLL_PROCESS_DETACH, nullptr);
  table.by_path.erase(module->path.string());
  dlclose(library);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  Module* module = table.Find(hModule);
  if (module == nullptr || module->library == nullptr || lpProcName == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto address = reinterpret_cast<FARPROC>(dlsym(module->library, lpProcName));
  if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  Table& table = Table::Instance();
  std::lock_guard lock(table.mutex);
  if (lpModuleName == nullptr) return reinterpret_cast<HMODULE>(table.Program());
  std::string wanted = win32::text::ToUtf8(lpModuleName);
  for (auto& [path, module] : table.by_path) {
    // Matches either the full path key or just the file name; the first match in path order wins.
    if (path == wanted || module->path.filename() == wanted) return reinterpret_cast<HMODULE>(module.get());
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }

namespace {

// GetModuleFileName's copy: a name that does not fit is cut to nSize - 1 characters and
// terminated, the result is nSize and the error ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD CopyModuleName(const std::basic_string<Char>& name, Char* buffer, DWORD size) {
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A name that does not fit is cut: "abc" with size 3 gives "ab", a terminator and a result of 3.
  if (name.size() >= size) {
    std::copy_n(name.data(), size - 1, buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  // The name fits: "abc" with size 4 gives a result of 3, not counting the terminator.
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(name.size());
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  auto path = win32::modules::PathOf(hModule);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // The path is converted to UTF-16 before copying, so nSize counts UTF-16 units here and UTF-8
  // bytes in the A version.
  return CopyModuleName(win32::text::FromUtf8(path->string()), lpFilename, nSize);
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  auto path = win32::modules::PathOf(hModule);
  if (!path) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  return CopyModuleName(path->string(), lpFilename, nSize);
}
