// Self-registration of the class table under HKEY_CLASSES_ROOT and with the filter mapper.
#include <string>

#include "platform/win32/streams.h"

namespace {

HRESULT RegisterClass(const CFactoryTemplate& entry, const std::u16string& module_path) {
  WCHAR clsid[40];
  StringFromGUID2(*entry.m_ClsID, clsid, 40);
  std::u16string key_name = u"CLSID\\" + std::u16string(clsid);
  HKEY key = nullptr;
  LONG error = RegCreateKeyW(HKEY_CLASSES_ROOT, key_name.c_str(), &key);
  if (error != ERROR_SUCCESS) return HRESULT_FROM_WIN32(error);
  auto set_text = [](HKEY where, LPCWSTR name, const std::u16string& text) {
    return RegSetValueExW(where, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  };
  error = set_text(key, nullptr, entry.m_Name);
  HKEY server = nullptr;
  if (error == ERROR_SUCCESS) error = RegCreateKeyW(key, u"InprocServer32", &server);
  if (error == ERROR_SUCCESS) error = set_text(server, nullptr, module_path);
  if (error == ERROR_SUCCESS) error = set_text(server, u"ThreadingModel", u"Both");
  if (server != nullptr) RegCloseKey(server);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(error);
}

// Deletes a key after its subkeys, depth first; a missing key is no error.
LONG DeleteTree(HKEY parent, const std::u16string& name) {
  HKEY key = nullptr;
  LONG error = RegOpenKeyExW(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (error != ERROR_SUCCESS) return error;
  WCHAR child[256];
  for (;;) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    error = DeleteTree(key, child);
    if (error != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  if (error != ERROR_SUCCESS) return error;
  return RegDeleteKeyW(parent, name.c_str());
}

HRESULT RegisterWithMapper(BOOL bRegister) {
  HRESULT hr = CoInitialize(nullptr);
  bool uninitialize = SUCCEEDED(hr);
  IFilterMapper2* mapper2 = nullptr;
  IFilterMapper* mapper = nullptr;
  hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                        reinterpret_cast<void**>(&mapper2));
  if (FAILED(hr))
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(hr)) {
    for (int i = 0; i < g_cTemplates; ++i) {
      const CFactoryTemplate& entry = g_Templates[i];
      if (entry.m_pAMovieSetup_Filter == nullptr) continue;
      if (mapper2 != nullptr) {
        hr = bRegister ? mapper2->RegisterFilter(*entry.m_ClsID, entry.m_Name, nullptr, nullptr, nullptr, nullptr)
                       : mapper2->UnregisterFilter(nullptr, nullptr, *entry.m_ClsID);
      } else {
        hr = bRegister ? mapper->RegisterFilter(*entry.m_ClsID, entry.m_Name, entry.m_pAMovieSetup_Filter->dwMerit)
                       : mapper->UnregisterFilter(*entry.m_ClsID);
      }
      if (FAILED(hr)) break;
    }
  }
  if (mapper2 != nullptr) mapper2->Release();
  if (mapper != nullptr) mapper->Release();
  CoFreeUnusedLibraries();
  if (uninitialize) CoUninitialize();
  return hr;
}

}  // namespace

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
  if (bRegister) {
    // The module's path as the ANSI name, widened.
    char narrow[MAX_PATH];
    DWORD length = GetModuleFileNameA(g_hInst, narrow, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return HRESULT_FROM_WIN32(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
    WCHAR wide[MAX_PATH];
    int count = MultiByteToWideChar(CP_ACP, 0, narrow, static_cast<int>(length), wide, MAX_PATH - 1);
    if (count == 0) return HRESULT_FROM_WIN32(GetLastError());
    std::u16string module_path(wide, static_cast<std::size_t>(count));
    for (int i = 0; i < g_cTemplates; ++i) {
      HRESULT hr = RegisterClass(g_Templates[i], module_path);
      if (FAILED(hr)) return hr;
    }
  }
  HRESULT hr = RegisterWithMapper(bRegister);
  if (!bRegister) {
    for (int i = 0; i < g_cTemplates; ++i) {
      WCHAR clsid[40];
      StringFromGUID2(*g_Templates[i].m_ClsID, clsid, 40);
      LONG error = DeleteTree(HKEY_CLASSES_ROOT, u"CLSID\\" + std::u16string(clsid));
      if (error != ERROR_SUCCESS && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(error);
    }
  }
  return hr;
}
