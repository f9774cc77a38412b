// Interlocked operations, the OS version, the user's language, GDI+ start and stop, the version
// resource and the debugger output.
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win32/com/module_table.h"
#include "platform/win32/gdiplus.h"
#include "platform/win32/text/utf.h"
#include "platform/win32/win32host.h"
#include "platform/win32/winver.h"

namespace {

std::atomic_ref<LONG> Atomic(LONG volatile* value) { return std::atomic_ref<LONG>(*const_cast<LONG*>(value)); }

}  // namespace

LONG InterlockedIncrement(LONG volatile* Addend) { return Atomic(Addend).fetch_add(1) + 1; }
LONG InterlockedDecrement(LONG volatile* Addend) { return Atomic(Addend).fetch_sub(1) - 1; }
LONG InterlockedExchange(LONG volatile* Target, LONG Value) { return Atomic(Target).exchange(Value); }
LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) { return Atomic(Addend).fetch_add(Value); }
LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
  Atomic(Destination).compare_exchange_strong(Comparand, Exchange);
  return Comparand;
}

BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = 10;
  lpVersionInformation->dwMinorVersion = 0;
  lpVersionInformation->dwBuildNumber = 19045;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  lpVersionInformation->szCSDVersion[0] = 0;
  return TRUE;
}

DWORD GetVersion() { return 10u | (0u << 8) | (19045u << 16); }

LANGID GetUserDefaultUILanguage() { return 0x0409; }

namespace Gdiplus {

namespace {
std::atomic<ULONG_PTR> next_token{0x6D1};
}

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output) {
  if (token == nullptr || input == nullptr) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  if (input->SuppressBackgroundThread && output == nullptr) return InvalidParameter;
  if (output != nullptr) *output = {};
  *token = next_token.fetch_add(1);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

}  // namespace Gdiplus

// The version block is the fixed file information alone.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle) {
  if (lpdwHandle != nullptr) *lpdwHandle = 0;
  if (lptstrFilename == nullptr) return 0;
  auto bundle = win32::resources::LoadBundle(
      win32::resources::BundlePathFor(win32::text::ToUtf8(lptstrFilename)), nullptr);
  if (!bundle || !bundle->version.present) {
    SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    return 0;
  }
  return sizeof(VS_FIXEDFILEINFO);
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData) {
  if (lptstrFilename == nullptr || lpData == nullptr || dwLen < sizeof(VS_FIXEDFILEINFO)) return FALSE;
  auto bundle = win32::resources::LoadBundle(
      win32::resources::BundlePathFor(win32::text::ToUtf8(lptstrFilename)), nullptr);
  if (!bundle || !bundle->version.present) return FALSE;
  const auto& version = bundle->version;
  VS_FIXEDFILEINFO info{};
  info.dwSignature = 0xFEEF04BD;
  info.dwStrucVersion = 0x00010000;
  info.dwFileVersionMS = MAKELONG(version.file[1], version.file[0]);
  info.dwFileVersionLS = MAKELONG(version.file[3], version.file[2]);
  info.dwProductVersionMS = MAKELONG(version.product[1], version.product[0]);
  info.dwProductVersionLS = MAKELONG(version.product[3], version.product[2]);
  info.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  info.dwFileType = 2;         // VFT_DLL
  *static_cast<VS_FIXEDFILEINFO*>(lpData) = info;
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen) {
  if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr || std::u16string_view(lpSubBlock) != u"\\")
    return FALSE;
  *lplpBuffer = const_cast<LPVOID>(pBlock);
  if (puLen != nullptr) *puLen = sizeof(VS_FIXEDFILEINFO);
  return TRUE;
}

namespace {

struct DebugLog {
  std::mutex mutex;
  std::vector<std::u16string> lines;
  bool mirror = false;
};

DebugLog& TheDebugLog() {
  static DebugLog log;
  return log;
}

}  // namespace

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  DebugLog& log = TheDebugLog();
  std::lock_guard lock(log.mutex);
  log.lines.emplace_back(lpOutputString);
  if (log.mirror) std::fputs(win32::text::ToUtf8(lpOutputString).c_str(), stderr);
}

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString == nullptr) return;
  std::u16string wide = win32::text::FromUtf8(lpOutputString);
  OutputDebugStringW(wide.c_str());
}

namespace win32host {

std::vector<std::u16string> DebugOutput() {
  std::lock_guard lock(TheDebugLog().mutex);
  return TheDebugLog().lines;
}
void ClearDebugOutput() {
  std::lock_guard lock(TheDebugLog().mutex);
  TheDebugLog().lines.clear();
}
void MirrorDebugOutput(bool to_stderr) {
  std::lock_guard lock(TheDebugLog().mutex);
  TheDebugLog().mirror = to_stderr;
}

}  // namespace win32host
