// The module's path is taken wide, in full: an ANSI copy would register a wrong server for a path
// outside the code page, and a cut one a server that does not exist. A path that does not fit the
// longest path Windows knows fails registration instead.
#include "proppage/server/registration.h"

#include <streams.h>

#include <string>

namespace {

constexpr DWORD kLongestPath = 32768;

HRESULT GetModulePath(std::u16string* pPath) {
  std::u16string path(kLongestPath, u'\0');
  DWORD nLength = GetModuleFileNameW(g_hInst, path.data(), kLongestPath);
  if (nLength == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (nLength >= kLongestPath) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  path.resize(nLength);
  *pPath = std::move(path);
  return S_OK;
}

std::u16string ClassKeyName(const CLSID& clsid) {
  WCHAR szClsid[40];
  StringFromGUID2(clsid, szClsid, 40);
  return u"CLSID\\" + std::u16string(szClsid);
}

LONG SetStringValue(HKEY hKey, LPCWSTR pszName, const std::u16string& text) {
  return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// CLSID\{...} = name, with InprocServer32 = module path and ThreadingModel = "Both".
HRESULT RegisterClassKey(const CFactoryTemplate& entry, const std::u16string& modulePath) {
  HKEY hClass = nullptr;
  LONG nError = RegCreateKeyW(HKEY_CLASSES_ROOT, ClassKeyName(*entry.m_ClsID).c_str(), &hClass);
  if (nError != ERROR_SUCCESS) return HRESULT_FROM_WIN32(nError);
  HKEY hServer = nullptr;
  nError = SetStringValue(hClass, nullptr, entry.m_Name);
  if (nError == ERROR_SUCCESS) nError = RegCreateKeyW(hClass, u"InprocServer32", &hServer);
  if (nError == ERROR_SUCCESS) nError = SetStringValue(hServer, nullptr, modulePath);
  if (nError == ERROR_SUCCESS) nError = SetStringValue(hServer, u"ThreadingModel", u"Both");
  if (hServer != nullptr) RegCloseKey(hServer);
  RegCloseKey(hClass);
  return HRESULT_FROM_WIN32(nError);
}

// Each subkey is emptied and deleted before its parent; a missing key is no error.
LONG DeleteKeyTree(HKEY hParent, const std::u16string& name) {
  HKEY hKey = nullptr;
  LONG nError = RegOpenKeyExW(hParent, name.c_str(), 0, KEY_ALL_ACCESS, &hKey);
  if (nError == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (nError != ERROR_SUCCESS) return nError;
  WCHAR szChild[256];
  for (;;) {
    DWORD nLength = 256;
    if (RegEnumKeyExW(hKey, 0, szChild, &nLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    nError = DeleteKeyTree(hKey, szChild);
    if (nError != ERROR_SUCCESS) break;
  }
  RegCloseKey(hKey);
  if (nError != ERROR_SUCCESS) return nError;
  return RegDeleteKeyW(hParent, name.c_str());
}

// The filter mapper learns of entries with filter setup data (none here); a mapper that cannot be
// created fails the whole call.
HRESULT PassEntriesToFilterMapper(BOOL bRegister) {
  HRESULT hrInit = CoInitialize(nullptr);
  IFilterMapper2* pMapper2 = nullptr;
  IFilterMapper* pMapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&pMapper2));
  if (FAILED(hr))
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&pMapper));
  for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; ++i) {
    const CFactoryTemplate& entry = g_Templates[i];
    if (entry.m_pAMovieSetup_Filter == nullptr) continue;
    if (pMapper2 != nullptr)
      hr = bRegister ? pMapper2->RegisterFilter(*entry.m_ClsID, entry.m_Name, nullptr, nullptr, nullptr, nullptr)
                     : pMapper2->UnregisterFilter(nullptr, nullptr, *entry.m_ClsID);
    else
      hr = bRegister ? pMapper->RegisterFilter(*entry.m_ClsID, entry.m_Name, entry.m_pAMovieSetup_Filter->dwMerit)
                     : pMapper->UnregisterFilter(*entry.m_ClsID);
  }
  if (pMapper2 != nullptr) pMapper2->Release();
  if (pMapper != nullptr) pMapper->Release();
  CoFreeUnusedLibraries();
  if (SUCCEEDED(hrInit)) CoUninitialize();
  return hr;
}

}  // namespace

HRESULT RegisterComponent(BOOL bRegister) {
  if (bRegister) {
    std::u16string modulePath;
    HRESULT hr = GetModulePath(&modulePath);
    if (FAILED(hr)) return hr;
    // A half-registered entry stays: the first failing call ends registration.
    for (int i = 0; i < g_cTemplates; ++i) {
      hr = RegisterClassKey(g_Templates[i], modulePath);
      if (FAILED(hr)) return hr;
    }
    return PassEntriesToFilterMapper(TRUE);
  }
  HRESULT hr = PassEntriesToFilterMapper(FALSE);
  for (int i = 0; i < g_cTemplates; ++i) {
    LONG nError = DeleteKeyTree(HKEY_CLASSES_ROOT, ClassKeyName(*g_Templates[i].m_ClsID));
    if (nError != ERROR_SUCCESS && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(nError);
  }
  return hr;
}
