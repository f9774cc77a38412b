// The basic Win32 types as user-mode code sees them on x64 (the kernel layer's integer types, with
// WCHAR two bytes wide: wide literals are written u"...").
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/nt_types.h"
#include "platform/ks/windef_rect.h"  // RECT and SIZE, shared with the kernel-streaming layer
#include "platform/ks/user/win32_errors.h"

using BOOL = int;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PINT = int*;
using LPINT = int*;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPOLESTR = WCHAR*;
using LPCOLESTR = const WCHAR*;
using OLECHAR = WCHAR;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using LANGID = WORD;
using COLORREF = DWORD;
using SCODE = LONG;

// Each handle becomes a pointer to its own struct, so HWND, HKEY and the rest are distinct types
// and passing one for another does not compile.
#define DECLARE_WIN32_HANDLE(name) \
  struct name##__ {                \
    int unused;                    \
  };                               \
  using name = name##__*
DECLARE_WIN32_HANDLE(HWND);
DECLARE_WIN32_HANDLE(HINSTANCE);
DECLARE_WIN32_HANDLE(HKEY);
DECLARE_WIN32_HANDLE(HMENU);
DECLARE_WIN32_HANDLE(HFONT);
DECLARE_WIN32_HANDLE(HICON);
DECLARE_WIN32_HANDLE(HDC);
DECLARE_WIN32_HANDLE(HBRUSH);
#undef DECLARE_WIN32_HANDLE
using HMODULE = HINSTANCE;
using PHKEY = HKEY*;
using HGDIOBJ = void*;

#define CALLBACK
#define WINAPI
#define APIENTRY
#define STDMETHODCALLTYPE
// STDAPI functions get C linkage and return HRESULT.
#define STDAPI extern "C" HRESULT
#define STDAPI_(type) extern "C" type
// Followed by PURE, as in STDMETHOD(Run)() PURE, the member becomes pure virtual.
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0
#define DECLSPEC_NOVTABLE
#define UNREFERENCED_PARAMETER(p) (void)(p)

#ifndef MAX_PATH
// Guarded so a definition from an earlier header takes precedence.
#define MAX_PATH 260
#endif
#define INFINITE 0xFFFFFFFF

using LPRECT = RECT*;
using LPCRECT = const RECT*;
struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;

// For 0x00030002, LOWORD is 2 and HIWORD is 3, and MAKELONG(2, 3) rebuilds 0x00030002.
constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr DWORD MAKELONG(WORD low, WORD high) { return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return MAKELONG(low, high); }
constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return static_cast<LPARAM>(MAKELONG(low, high)); }
// The cast makes the delta signed: a high word of 0xFF88 gives -120.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM value) { return static_cast<short>(HIWORD(value)); }
// Going through short sign-extends, so a low word of 0xFFFF gives -1 and points left of or above
// the origin stay negative instead of becoming 65535.
constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<short>(LOWORD(static_cast<DWORD_PTR>(value))); }
constexpr int GET_Y_LPARAM(LPARAM value) { return static_cast<short>(HIWORD(static_cast<DWORD_PTR>(value))); }
// The sublanguage sits above bit 10 and the language below it: LANG_ENGLISH 0x09 with
// SUBLANG_DEFAULT 0x01 gives 0x0409.
constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
