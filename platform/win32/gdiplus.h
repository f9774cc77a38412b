// GDI+ start-up and shut-down. Nothing here draws; the calls succeed and hand out a token.
#pragma once

#include "platform/win32/windows.h"

namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, UnsupportedGdiplusVersion = 17 };
using DebugEventProc = void (*)(int level, char* message);

struct GdiplusStartupInput {
  std::uint32_t GdiplusVersion;
  DebugEventProc DebugEventCallback;
  BOOL SuppressBackgroundThread;
  BOOL SuppressExternalCodecs;
  GdiplusStartupInput(DebugEventProc callback = nullptr, BOOL suppress_thread = FALSE, BOOL suppress_codecs = FALSE)
      : GdiplusVersion(1),
        DebugEventCallback(callback),
        SuppressBackgroundThread(suppress_thread),
        SuppressExternalCodecs(suppress_codecs) {}
};
struct GdiplusStartupOutput {
  void* NotificationHook;
  void* NotificationUnhook;
};

// Ok for version 1 (UnsupportedGdiplusVersion otherwise), with a nonzero token.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus
