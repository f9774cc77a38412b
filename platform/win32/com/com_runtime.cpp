// COM's part of the layer: apartments counted per thread, class objects found through
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 or among the built-in classes, the modules COM
// loaded, and GUID text.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/win32/com/builtin_classes.h"
#include "platform/win32/objbase.h"
#include "platform/win32/text/utf.h"

namespace {

// Counts the calls to CoInitialize(Ex) on this thread that are not yet balanced by CoUninitialize;
// CoGetClassObject refuses with CO_E_NOTINITIALIZED while it is zero. The apartment model that is
// asked for is ignored.
thread_local int apartment_count = 0;

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
using DllCanUnloadNowFunction = HRESULT (*)();

// Modules loaded by COM, each held once until it may be unloaded.
struct ComModules {
  std::mutex mutex;
  // Keyed by the registry value exactly as written, not by a canonical path; each entry owns one
  // LoadLibraryW reference, and CoFreeUnusedLibraries gives it back.
  std::map<std::u16string, HMODULE> by_path;
};

ComModules& Modules() {
  static ComModules modules;
  return modules;
}

// The InprocServer32 path of a class, or an error.
HRESULT ServerPath(REFCLSID clsid, std::u16string* path) {
  // StringFromGUID2 writes 38 characters and a terminator, so 40 leaves room to spare.
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
  HKEY server;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &server) != ERROR_SUCCESS) return REGDB_E_CLASSNOTREG;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns the size in bytes; the string is then sized
  // as size / sizeof(WCHAR) characters and read by the second query.
  LSTATUS error = RegQueryValueExW(server, nullptr, nullptr, &type, nullptr, &size);
  std::u16string value(size / sizeof(WCHAR), u'\0');
  if (error == ERROR_SUCCESS && size > 0)
    error = RegQueryValueExW(server, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
  RegCloseKey(server);
  // A value that is missing, unreadable or not a string type counts the same as a class with no
  // registration.
  if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return REGDB_E_CLASSNOTREG;
  while (!value.empty() && value.back() == 0) value.pop_back();
  if (value.empty()) return REGDB_E_CLASSNOTREG;
  *path = value;
  return S_OK;
}

}  // namespace

// The first call on a thread returns S_OK and each later call returns S_FALSE; the reserved
// pointer and the flags are not used.
HRESULT CoInitializeEx(LPVOID, DWORD) { return apartment_count++ == 0 ? S_OK : S_FALSE; }
HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }
void CoUninitialize() {
  // Extra calls stop at zero, so the count never goes negative.
  if (apartment_count > 0) --apartment_count;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (apartment_count == 0) return CO_E_NOTINITIALIZED;
  // Only in-process servers can be provided; a context without CLSCTX_INPROC_SERVER is reported as
  // an unregistered class.
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  // Built-in classes are checked before the registry, so the filter mappers need no registry
  // entry.
  if (IClassFactory* builtin = win32::com::BuiltinClassFactory(rclsid)) return builtin->QueryInterface(riid, ppv);
  std::u16string path;
  if (HRESULT hr = ServerPath(rclsid, &path); FAILED(hr)) return hr;
  ComModules& modules = Modules();
  HMODULE module;
  {
    // The lock covers both the lookup and LoadLibraryW, so two threads asking for the same path
    // load it and insert it only once.
    std::lock_guard lock(modules.mutex);
    auto found = modules.by_path.find(path);
    if (found != modules.by_path.end()) {
      module = found->second;
    } else {
      module = LoadLibraryW(path.c_str());
      if (module == nullptr) return CO_E_DLLNOTFOUND;
      modules.by_path.emplace(path, module);
    }
  }
  auto get_class_object = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
  if (get_class_object == nullptr) return CO_E_ERRORINDLL;
  return get_class_object(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  // The factory reference is given back whether or not CreateInstance succeeds, and on failure
  // *ppv stays null.
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  ComModules& modules = Modules();
  std::lock_guard lock(modules.mutex);
  for (auto it = modules.by_path.begin(); it != modules.by_path.end();) {
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(it->second, "DllCanUnloadNow"));
    // Only S_OK permits unloading; S_FALSE or a missing export keeps the module loaded. erase
    // returns the next iterator, so the loop can go on.
    if (can_unload != nullptr && can_unload() == S_OK) {
      FreeLibrary(it->second);
      it = modules.by_path.erase(it);
    } else {
      ++it;
    }
  }
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // 39 is the minimum: 38 characters of braced text plus the terminator.
  if (lpsz == nullptr || cchMax < 39) return 0;
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", rguid.Data1, rguid.Data2,
                rguid.Data3, rguid.Data4[0], rguid.Data4[1], rguid.Data4[2], rguid.Data4[3], rguid.Data4[4],
                rguid.Data4[5], rguid.Data4[6], rguid.Data4[7]);
  // Copies the 38 ASCII characters and the NUL written by snprintf, widening each one to a WCHAR.
  for (int i = 0; i < 39; ++i) lpsz[i] = static_cast<WCHAR>(text[i]);
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  constexpr HRESULT kSyntax = static_cast<HRESULT>(0x800401F3);  // CO_E_CLASSSTRING
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  std::string text = win32::text::ToUtf8(lpsz);
  // The length of 38 and the maximum field widths together force every hex field to its full
  // width.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return kSyntax;
  unsigned parts[11];
  char tail;
  // Exactly 11 conversions must succeed; the trailing %c would only match text after the closing
  // brace, which the length check already rules out.
  if (std::sscanf(text.c_str(), "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &parts[0], &parts[1], &parts[2], &parts[3],
                  &parts[4], &parts[5], &parts[6], &parts[7], &parts[8], &parts[9], &parts[10], &tail) != 11)
    return kSyntax;
  pclsid->Data1 = parts[0];
  pclsid->Data2 = static_cast<USHORT>(parts[1]);
  pclsid->Data3 = static_cast<USHORT>(parts[2]);
  for (int i = 0; i < 8; ++i) pclsid->Data4[i] = static_cast<UCHAR>(parts[3 + i]);
  return S_OK;
}

// A zero-byte request still returns a real one-byte block, so a null result always means the
// allocation failed.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }
