// Visual styles: a window's theme can be switched off (SetWindowTheme(hwnd, L" ", L" ")).
#pragma once

#include "platform/win32/windows.h"

HRESULT SetWindowTheme(HWND hwnd, LPCWSTR pszSubAppName, LPCWSTR pszSubIdList);
