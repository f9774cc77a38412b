// The component's debug print: one "[QV] " line to the debugger output.
#pragma once

#include <windows.h>

// Formats into a 256-character line: the prefix, the text cut to fit, then "\n" when room remains.
void DebugOutput(const WCHAR* format, ...);
