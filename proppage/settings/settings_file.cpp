// Reading and writing the settings file with the profile functions. A new file is started as
// UTF-16LE with a byte-order mark so that every path and text survives; a file without the mark is
// read as ANSI (UTF-8 here). Numbers are read as Windows' 32-bit wcstol reads them.
#include <commdlg.h>

#include "proppage/pages/page_state.h"
#include "proppage/settings/settings_file.h"
#include "proppage/settings/settings_pages.h"
#include "proppage/settings/settings_record.h"

namespace {

// The profile functions return at most this many characters of a number.
#define SETTING_NUMBER_CHARS 15

const WCHAR kSettingsFilter[] = u"Configuration  File (*.ini;)\0*.INI;\0";

WCHAR g_szLastLoadedFolder[MAX_PATH] = u"D:\\";
WCHAR g_szLastSavedFile[MAX_PATH] = u"D:\\";

// A file that does not exist yet (or is empty) starts with the UTF-16LE mark, which the profile
// functions keep when they add sections and keys.
void StartUnicodeFile(LPCWSTR pszPath) {
  HANDLE hFile = CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return;
  if (GetFileSize(hFile, nullptr) == 0) {
    static const BYTE kMark[2] = {0xFF, 0xFE};
    DWORD dwWritten = 0;
    WriteFile(hFile, kMark, sizeof(kMark), &dwWritten, nullptr);
  }
  CloseHandle(hFile);
}

void WriteSettings(LPCWSTR pszPath) {
  StartUnicodeFile(pszPath);
  for (int i = 0; i < SETTING_COUNT; ++i) {
    WCHAR szValue[16];
    swprintf(szValue, 16, u"%d", static_cast<int>(g_nSettings[i]));
    WritePrivateProfileStringW(g_SettingKeys[i].pszSection, g_SettingKeys[i].pszKey, szValue, pszPath);
  }
  WritePrivateProfileStringW(SETTINGS_SECTION_ENCODER, SETTINGS_KEY_OSD_PICTURE_PATH, g_szOsdPicturePath, pszPath);
}

void ReadSettings(LPCWSTR pszPath) {
  for (int i = 0; i < SETTING_COUNT; ++i) {
    if (g_SettingKeys[i].pszLoadDefault == nullptr) continue;
    WCHAR szValue[SETTING_NUMBER_CHARS + 1] = {};
    GetPrivateProfileStringW(g_SettingKeys[i].pszSection, g_SettingKeys[i].pszKey, g_SettingKeys[i].pszLoadDefault,
                             szValue, SETTING_NUMBER_CHARS + 1, pszPath);
    g_nSettings[i] = wcstol(szValue, nullptr, 10);
  }
  GetPrivateProfileStringW(SETTINGS_SECTION_ENCODER, SETTINGS_KEY_OSD_PICTURE_PATH, u"", g_szOsdPicturePath, MAX_PATH,
                           pszPath);
}

void ApplySettingsToPages() {
  if (g_PageWindows.hDevicePage != nullptr) ApplyDevicePageSettings(g_PageWindows.hDevicePage);
  if (g_PageWindows.hDriverPage != nullptr) ApplyDriverPageSettings(g_PageWindows.hDriverPage);
  if (g_PageWindows.hEncoderPage != nullptr) ApplyEncoderPageSettings(g_PageWindows.hEncoderPage);
}

}  // namespace

void LoadSettingsFile(HWND hMainPage) {
  WCHAR szPath[MAX_PATH] = {};
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = hMainPage;
  ofn.lpstrFilter = kSettingsFilter;
  ofn.lpstrFile = szPath;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = g_szLastLoadedFolder;
  ofn.lpstrTitle = u"Load INI File";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameW(&ofn)) return;
  wcscpy_s(g_szLastLoadedFolder, MAX_PATH, szPath);
  WCHAR* pszLastSlash = wcsrchr(g_szLastLoadedFolder, u'\\');
  if (pszLastSlash != nullptr) pszLastSlash[1] = 0;
  ReadSettings(szPath);
  ApplySettingsToPages();
}

void SaveSettingsFile(HWND hMainPage) {
  WCHAR szPath[MAX_PATH] = {};
  wcscpy_s(szPath, MAX_PATH, g_szLastSavedFile);
  OPENFILENAMEW ofn = {};
  ofn.lStructSize = sizeof(ofn);
  ofn.hwndOwner = hMainPage;
  ofn.lpstrFilter = kSettingsFilter;
  ofn.lpstrFile = szPath;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrDefExt = u"INI";
  ofn.lpstrTitle = u"Save INI File";
  ofn.Flags = OFN_PATHMUSTEXIST;
  if (!GetSaveFileNameW(&ofn)) return;
  wcscpy_s(g_szLastSavedFile, MAX_PATH, szPath);
  WriteSettings(szPath);
}
