// Text formatting with the conventions of the Windows kernel's printf family, shared by DbgPrint
// and the string helpers. The formats are Windows formats, so glibc's printf cannot run them.
//
//   conversions   d i u x X o c s p %, the floating ones e E f F g G a A, and
//                 C S (the "other" width: a WCHAR in a narrow format, a narrow char in a wide one),
//                 Z (a counted string: ANSI_STRING*, or UNICODE_STRING* with the w or l size)
//   flags         - + space # 0 (0 pads strings and characters too, as the Windows CRT does)
//   width, .prec  digits or *; a negative * width means left-justified, a negative * precision none
//   sizes         hh h l (32 bits, as on Windows) ll I64 I32 I (pointer size) z t j L w
//                 for s and c: h = narrow, l or w = wide, none = the format's own width
//   %p            the pointer as 16 upper-case hex digits, as Windows x64 prints it
//   null strings  "(null)"
//
// Wide text written to narrow output keeps ASCII and turns every other code unit into '?'; narrow
// text written to wide output does the same the other way. Every byte of the format that is not part
// of a conversion is copied as it is, so multi-byte text such as Big5 survives. A conversion this
// table does not know (and %n, which Windows disables) is copied as text and takes no argument.
// Widths and precisions above kMaxFieldWidth are clamped to it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/kernel/debug/format_spec.h"
#include "platform/kernel/nt_types.h"

namespace ksim {

using format::kMaxFieldWidth;

// Writes at most `capacity` units of the text (no terminator) and returns the number of units the
// whole text needs, like vsnprintf. A null format formats as "(null)".
std::size_t FormatNarrowV(char* buffer, std::size_t capacity, const char* format, va_list args);
std::size_t FormatWideV(WCHAR* buffer, std::size_t capacity, const WCHAR* format, va_list args);

// The whole text as a string.
std::string FormatNarrow(const char* format, ...);
std::u16string FormatWide(const WCHAR* format, ...);

}  // namespace ksim
