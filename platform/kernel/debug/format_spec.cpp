/*
 * Parses the part of a conversion after its '%' in a fixed order: flags, width, precision, size,
 * then the conversion character, all into a Spec. Each '*' takes an int from the shared ArgList in
 * the order it appears, so the caller's next argument follows those values. The template is built
 * only for char and char16_t.
 */
#include "platform/kernel/debug/format_spec.h"

#include <climits>
#include <cstdint>
#include <type_traits>


namespace ksim::format {

namespace {

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Clamps while reading, so a long digit string never overflows int; "99999999999" stays at
// kMaxFieldWidth.
template <typename Char>
const Char* ParseNumber(const Char* p, int& value) {
  value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + static_cast<int>(*p - '0');
    if (value > kMaxFieldWidth) value = kMaxFieldWidth;
  }
  return p;
}

int Clamp(int value) { return value > kMaxFieldWidth ? kMaxFieldWidth : value; }

template <typename Char>
const Char* ParseFlags(const Char* p, Spec& spec) {
  // Flags may repeat and come in any order; a repeat sets the same field again.
  for (;; ++p) {
    switch (*p) {
      case '-': spec.left = true; break;
      case '+': spec.plus = true; break;
      case ' ': spec.space = true; break;
      case '#': spec.alternate = true; break;
      case '0': spec.zero = true; break;
      default: return p;
    }
  }
}

template <typename Char>
const Char* ParseWidth(const Char* p, Spec& spec, ArgList& args) {
  if (*p != '*') return ParseNumber(p, spec.width);
  int width = va_arg(args.list, int);
  if (width < 0) {
    spec.left = true;
    // INT_MIN cannot be negated, so it becomes INT_MAX before the clamp.
    width = width == INT_MIN ? INT_MAX : -width;
  }
  spec.width = Clamp(width);
  return p + 1;
}

template <typename Char>
const Char* ParsePrecision(const Char* p, Spec& spec, ArgList& args) {
  if (*p != '.') return p;
  ++p;
  // A '.' with no digits gives precision 0: "%.d" prints nothing for 0.
  if (*p != '*') return ParseNumber(p, spec.precision);
  int precision = va_arg(args.list, int);
  // A negative '*' precision means none, stored as -1.
  spec.precision = precision < 0 ? -1 : Clamp(precision);
  return p + 1;
}

template <typename Char>
const Char* ParseSize(const Char* p, Spec& spec) {
  switch (*p) {
    case 'h':
      if (p[1] == 'h') {
        spec.size = Size::kChar;
        return p + 2;
      }
      spec.size = Size::kShort;
      return p + 1;
    case 'l':
      if (p[1] == 'l') {
        spec.size = Size::kLongLong;
        return p + 2;
      }
      spec.size = Size::kLong;
      return p + 1;
    case 'I':
      if (p[1] == '6' && p[2] == '4') {
        spec.size = Size::kInt64;
        return p + 3;
      }
      if (p[1] == '3' && p[2] == '2') {
        spec.size = Size::kInt32;
        return p + 3;
      }
      // A bare 'I' not followed by 64 or 32 means pointer size; the next character is then the
      // conversion.
      spec.size = Size::kPointer;
      return p + 1;
    case 'z':
    case 't':
      spec.size = Size::kPointer;
      return p + 1;
    case 'j':
      spec.size = Size::kInt64;
      return p + 1;
    case 'L':
      spec.size = Size::kLongDouble;
      return p + 1;
    case 'w':
      spec.size = Size::kWide;
      return p + 1;
    default:
      return p;
  }
}

}  // namespace

template <typename Char>
const Char* ParseSpec(const Char* p, Spec& spec, ArgList& args) {
  p = ParseFlags(p, spec);
  p = ParseWidth(p, spec, args);
  p = ParsePrecision(p, spec, args);
  p = ParseSize(p, spec);
  // Widened through the unsigned type, so a byte at or above 0x80 in a char format does not turn
  // negative.
  const auto unit = static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(*p));
  // Anything outside ASCII is no conversion; '?' is none either, so it is copied as text.
  spec.conversion = unit < 0x80 ? static_cast<char>(unit) : '?';
  return p;
}

// The template body lives here, so only these two instantiations exist for callers to link.
template const char* ParseSpec<char>(const char*, Spec&, ArgList&);
template const char16_t* ParseSpec<char16_t>(const char16_t*, Spec&, ArgList&);

}  // namespace ksim::format
