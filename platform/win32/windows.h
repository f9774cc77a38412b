// What a Win32 program includes: the types, errors and the kernel32, user32 and advapi32 calls of
// this layer, with the C runtime's wide-string functions.
#pragma once

#include "platform/win32/win32_types.h"
#include "platform/win32/winerror.h"
#include "platform/win32/winbase.h"
#include "platform/win32/winreg.h"
#include "platform/win32/winuser.h"
#include "platform/win32/wide_text.h"

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define LANG_CHINESE 0x04
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_CHINESE_TRADITIONAL 0x01
#define SUBLANG_CHINESE_SIMPLIFIED 0x02

// Code pages: the ANSI code page of this system is UTF-8.
#define CP_ACP 0
#define CP_UTF8 65001
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
