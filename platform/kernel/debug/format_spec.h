// One conversion of a format, as parsed from the text after its '%'. Internal to the formatter.
#pragma once

#include <cstdarg>

namespace ksim::format {

// Widths and precisions above this are clamped to it.
constexpr int kMaxFieldWidth = 1 << 20;

// va_list is an array type on x86-64, so it is wrapped to be passed on by reference.
struct ArgList {
  va_list list;
};

enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kInt32, kInt64, kPointer, kLongDouble, kWide };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // none
  Size size = Size::kDefault;
  char conversion = 0;  // 0 when the format ends inside the conversion
};

// Parses flags, width, precision and size starting just after the '%', taking * values from args.
// Returns the position of the conversion character (the terminator when the format ends early).
template <typename Char>
const Char* ParseSpec(const Char* p, Spec& spec, ArgList& args);

}  // namespace ksim::format
