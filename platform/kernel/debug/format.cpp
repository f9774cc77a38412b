/*
 * Formats Windows-style printf text for narrow and wide formats with one Formatter template. Run
 * copies plain units to an Output and passes each '%' to ParseSpec. It then sends the parsed Spec
 * to an Emit routine, which takes the argument from a copied va_list and writes padded text.
 * Output counts every unit but stores only what fits. FormatNarrow and FormatWide therefore run
 * twice: once with no buffer to measure, once into a string of that length. Text crossing widths
 * goes through Convert.
 */
#include "platform/kernel/debug/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/kernel/debug/format_spec.h"

namespace ksim {

namespace {

using format::ArgList;
using format::Size;
using format::Spec;

// Printed for a null format and for null string arguments.
constexpr char kNullText[] = "(null)";

// Text of one width converted to the other keeps ASCII; anything else becomes '?'.
template <typename Char>
Char FromNarrow(char c) {
  if constexpr (sizeof(Char) == 1) {
    return c;
  } else {
    // Example: the byte 0xA1 of a Big5 pair becomes '?' in wide output, while 'A' stays 'A'.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 ? static_cast<Char>(byte) : static_cast<Char>('?');
  }
}

template <typename Char>
Char FromWide(WCHAR c) {
  if constexpr (sizeof(Char) == 2) {
    return c;
  } else {
    return c < 0x80 ? static_cast<Char>(c) : static_cast<Char>('?');
  }
}

// The overload is chosen by the source unit type, so PutText works for text of either width.
template <typename Char>
Char Convert(char c) { return FromNarrow<Char>(c); }
template <typename Char>
Char Convert(WCHAR c) { return FromWide<Char>(c); }

// Keeps what fits and counts everything, so a caller can learn the length it needs.
template <typename Char>
class Output {
 public:
  // A null buffer forces capacity 0, so the Output only counts.
  Output(Char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(Char c) {
    if (length_ < capacity_) buffer_[length_] = c;
    ++length_;
  }
  void Repeat(Char c, std::size_t count) {
    // Stores the part of the run that fits but advances the length by the full count, keeping the
    // measured total exact.
    std::size_t room = length_ < capacity_ ? capacity_ - length_ : 0;
    for (std::size_t i = 0; i < count && i < room; ++i) buffer_[length_ + i] = c;
    length_ += count;
  }
  template <typename Unit>
  void PutText(const Unit* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(Convert<Char>(text[i]));
  }
  std::size_t length() const { return length_; }

 private:
  Char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

// In a narrow format c and s are narrow and C and S wide; a wide format swaps them. An explicit
// size (h narrow, l or w wide) wins.
bool TakesWideArgument(const Spec& spec, bool wide_format) {
  if (spec.size == Size::kShort) return false;
  if (spec.size == Size::kLong || spec.size == Size::kWide) return true;
  const bool other_width = spec.conversion == 'C' || spec.conversion == 'S';
  return wide_format != other_width;
}

// Stops at the precision without looking past it, so an array without a terminator is read only
// that far; a negative precision means no limit.
template <typename Unit>
std::size_t BoundedLength(const Unit* text, int precision) {
  std::size_t length = 0;
  const std::size_t limit = precision < 0 ? SIZE_MAX : static_cast<std::size_t>(precision);
  while (length < limit && text[length] != 0) ++length;
  return length;
}

template <typename Char>
class Formatter {
 public:
  Formatter(Char* buffer, std::size_t capacity, va_list args) : out_(buffer, capacity) {
    // The Formatter works on its own copy of the list; ParseSpec gets args_ by reference so '*'
    // values and the conversion's argument come from one sequence.
    va_copy(args_.list, args);
  }
  ~Formatter() { va_end(args_.list); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;

  std::size_t Run(const Char* format) {
    if (format == nullptr) {
      out_.PutText(kNullText, sizeof kNullText - 1);
      return out_.length();
    }
    for (const Char* p = format; *p != 0; ++p) {
      if (*p != '%') {
        out_.Put(*p);
        continue;
      }
      // Kept so an unknown or cut-off conversion can be copied from its '%'.
      const Char* start = p;
      Spec spec;
      p = format::ParseSpec(p + 1, spec, args_);
      if (spec.conversion == 0) {  // the format ended inside the conversion: keep the text
        out_.PutText(start, static_cast<std::size_t>(p - start));
        break;
      }
      // An unknown conversion, for example "%q" or "%5n", is copied from '%' through its
      // conversion character and takes no argument; the loop's ++p then steps past it.
      if (!Emit(spec)) out_.PutText(start, static_cast<std::size_t>(p + 1 - start));
    }
    return out_.length();
  }

 private:
  static constexpr bool kWideFormat = sizeof(Char) == 2;

  bool Emit(const Spec& spec) {
    switch (spec.conversion) {
      // Goes through EmitPadded so a width applies: "%5%" gives four spaces and '%'.
      case '%': EmitPadded(spec, static_cast<const char*>("%"), 1); return true;
      case 'd':
      case 'i': EmitSigned(spec); return true;
      case 'u': EmitUnsigned(spec, 10, false); return true;
      case 'x': EmitUnsigned(spec, 16, false); return true;
      case 'X': EmitUnsigned(spec, 16, true); return true;
      case 'o': EmitUnsigned(spec, 8, false); return true;
      case 'p': EmitPointer(spec); return true;
      case 'c':
      case 'C': EmitCharacter(spec); return true;
      case 's':
      case 'S': EmitString(spec); return true;
      case 'Z': EmitCountedString(spec); return true;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        EmitFloating(spec);
        return true;
      default: return false;
    }
  }

  void EmitSigned(const Spec& spec) {
    std::int64_t value;
    switch (spec.size) {
      // Variadic arguments arrive promoted to int and are narrowed back; with hh, 300 prints as
      // 44.
      case Size::kChar: value = static_cast<signed char>(va_arg(args_.list, int)); break;
      case Size::kShort: value = static_cast<short>(va_arg(args_.list, int)); break;
      case Size::kLongLong:
      case Size::kInt64: value = va_arg(args_.list, long long); break;
      case Size::kPointer: value = va_arg(args_.list, std::intptr_t); break;
      default: value = va_arg(args_.list, int); break;
    }
    const bool negative = value < 0;
    // Negating in unsigned arithmetic avoids overflow for the minimum value: INT64_MIN gives the
    // magnitude 9223372036854775808.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // A minus sign beats '+', and '+' beats the space flag.
    const char* sign = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
    EmitInteger(spec, magnitude, 10, false, sign);
  }

  void EmitUnsigned(const Spec& spec, unsigned base, bool upper) {
    std::uint64_t value;
    switch (spec.size) {
      case Size::kChar: value = static_cast<unsigned char>(va_arg(args_.list, unsigned)); break;
      case Size::kShort: value = static_cast<unsigned short>(va_arg(args_.list, unsigned)); break;
      case Size::kLongLong:
      case Size::kInt64: value = va_arg(args_.list, unsigned long long); break;
      case Size::kPointer: value = va_arg(args_.list, std::uintptr_t); break;
      default: value = va_arg(args_.list, unsigned); break;
    }
    const char* prefix = "";
    // The 0x prefix is added only for a nonzero hex value with '#'.
    if (spec.alternate && value != 0 && base == 16) prefix = upper ? "0X" : "0x";
    EmitInteger(spec, value, base, upper, prefix);
  }

  void EmitPointer(const Spec& spec) {
    const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args_.list, void*));
    Spec pointer = spec;
    // A precision of twice the pointer size zero-fills the digits (16 on a 64-bit build); the
    // width still applies.
    pointer.precision = 2 * sizeof(void*);
    EmitInteger(pointer, value, 16, true, "");
  }

  void EmitInteger(const Spec& spec, std::uint64_t value, unsigned base, bool upper, const char* prefix) {
    const char* digit_set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // 24 places hold the longest digit string, a 64-bit value in octal (22 digits).
    char reversed[24];
    std::size_t digits = 0;
    // A zero value with precision 0 prints no digits: "%.0d" with 0 gives "".
    if (!(value == 0 && spec.precision == 0)) {
      do {
        reversed[digits++] = digit_set[value % base];
        value /= base;
      } while (value != 0);
    }
    // Leading zeros from the precision: "%.5d" with 42 gives "00042".
    std::size_t zeros = spec.precision > 0 && static_cast<std::size_t>(spec.precision) > digits
                            ? static_cast<std::size_t>(spec.precision) - digits
                            : 0;
    // With '#', an octal value gets a leading zero unless it already starts with one: 8 gives
    // "010", and 0 with ".0" gives "0".
    if (spec.alternate && base == 8 && zeros == 0 && (digits == 0 || reversed[digits - 1] != '0')) zeros = 1;

    const std::size_t prefix_length = std::strlen(prefix);
    const std::size_t body = prefix_length + zeros + digits;
    std::size_t padding = static_cast<std::size_t>(spec.width) > body ? spec.width - body : 0;
    // The 0 flag turns the padding into zeros after the sign or prefix, only without a precision
    // or '-': "%#08x" with 255 gives "0x0000ff".
    if (spec.zero && !spec.left && spec.precision < 0) {
      zeros += padding;
      padding = 0;
    }
    // Order: leading spaces, sign or prefix, zeros, digits, then trailing spaces for '-'.
    if (!spec.left) out_.Repeat(' ', padding);
    out_.PutText(prefix, prefix_length);
    out_.Repeat('0', zeros);
    while (digits > 0) out_.Put(static_cast<Char>(reversed[--digits]));
    if (spec.left) out_.Repeat(' ', padding);
  }

  void EmitCharacter(const Spec& spec) {
    if (TakesWideArgument(spec, kWideFormat)) {
      // A WCHAR argument arrives promoted to int.
      const auto c = static_cast<WCHAR>(va_arg(args_.list, int));
      EmitPadded(spec, &c, 1);
    } else {
      const auto c = static_cast<char>(va_arg(args_.list, int));
      EmitPadded(spec, &c, 1);
    }
  }

  void EmitString(const Spec& spec) {
    if (TakesWideArgument(spec, kWideFormat)) {
      EmitTerminated(spec, va_arg(args_.list, const WCHAR*));
    } else {
      EmitTerminated(spec, va_arg(args_.list, const char*));
    }
  }

  // %Z: an ANSI_STRING, or with w or l a UNICODE_STRING; Length counts bytes in both.
  void EmitCountedString(const Spec& spec) {
    if (spec.size == Size::kWide || spec.size == Size::kLong) {
      const auto* counted = va_arg(args_.list, const UNICODE_STRING*);
      if (counted == nullptr || counted->Buffer == nullptr) return EmitNull(spec);
      // Length counts bytes, so it is halved into code units; an odd byte count loses its last
      // half unit.
      EmitLimited(spec, counted->Buffer, counted->Length / sizeof(WCHAR));
    } else {
      const auto* counted = va_arg(args_.list, const ANSI_STRING*);
      if (counted == nullptr || counted->Buffer == nullptr) return EmitNull(spec);
      EmitLimited(spec, counted->Buffer, counted->Length);
    }
  }

  template <typename Unit>
  void EmitTerminated(const Spec& spec, const Unit* text) {
    if (text == nullptr) return EmitNull(spec);
    EmitPadded(spec, text, BoundedLength(text, spec.precision));
  }

  template <typename Unit>
  void EmitLimited(const Spec& spec, const Unit* text, std::size_t length) {
    if (spec.precision >= 0 && length > static_cast<std::size_t>(spec.precision)) length = spec.precision;
    EmitPadded(spec, text, length);
  }

  void EmitNull(const Spec& spec) { EmitLimited(spec, kNullText, sizeof kNullText - 1); }

  // Text padded to the width; the 0 flag pads with zeros for every conversion, as on Windows.
  template <typename Unit>
  void EmitPadded(const Spec& spec, const Unit* text, std::size_t length) {
    // The zero flag pads text too: "%05s" with "ab" gives "000ab".
    const std::size_t padding = static_cast<std::size_t>(spec.width) > length ? spec.width - length : 0;
    if (!spec.left) out_.Repeat(spec.zero ? '0' : ' ', padding);
    out_.PutText(text, length);
    if (spec.left) out_.Repeat(' ', padding);
  }

  // The C library formats floating values the same way; only the spec is rebuilt for it.
  void EmitFloating(const Spec& spec) {
    // The longest pattern is '%', five flags, "*.*", 'L', the conversion and NUL: 12 of the 16
    // places.
    char pattern[16];
    std::size_t n = 0;
    pattern[n++] = '%';
    if (spec.left) pattern[n++] = '-';
    if (spec.plus) pattern[n++] = '+';
    if (spec.space) pattern[n++] = ' ';
    if (spec.alternate) pattern[n++] = '#';
    if (spec.zero) pattern[n++] = '0';
    // Width and precision are passed as '*' values; the -1 for no precision is read by the C
    // library as none.
    pattern[n++] = '*';
    pattern[n++] = '.';
    pattern[n++] = '*';
    const bool long_double = spec.size == Size::kLongDouble;
    if (long_double) pattern[n++] = 'L';
    pattern[n++] = spec.conversion;
    pattern[n] = 0;

    char local[128];
    std::string large;
    const char* text = local;
    int length = 0;
    auto print = [&](auto value) {
      // snprintf returns the full length it needs; a longer result, possible with widths up to
      // kMaxFieldWidth, is formatted again into a buffer of that size.
      length = std::snprintf(local, sizeof local, pattern, spec.width, spec.precision, value);
      if (length >= static_cast<int>(sizeof local)) {
        large.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(large.data(), large.size(), pattern, spec.width, spec.precision, value);
        text = large.data();
      }
    };
    if (long_double) {
      print(va_arg(args_.list, long double));
    } else {
      print(va_arg(args_.list, double));
    }
    // A negative result from snprintf writes nothing.
    if (length > 0) out_.PutText(text, static_cast<std::size_t>(length));
  }

  Output<Char> out_;
  ArgList args_;
};

}  // namespace

std::size_t FormatNarrowV(char* buffer, std::size_t capacity, const char* format, va_list args) {
  return Formatter<char>(buffer, capacity, args).Run(format);
}

std::size_t FormatWideV(WCHAR* buffer, std::size_t capacity, const WCHAR* format, va_list args) {
  return Formatter<WCHAR>(buffer, capacity, args).Run(format);
}

std::string FormatNarrow(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first pass only measures. The string gets exactly that length, so the second pass fills it
  // and writes no terminator of its own.
  const std::size_t length = FormatNarrowV(nullptr, 0, format, args);
  va_end(args);
  std::string text(length, '\0');
  va_start(args, format);
  FormatNarrowV(text.data(), text.size(), format, args);
  va_end(args);
  return text;
}

std::u16string FormatWide(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const std::size_t length = FormatWideV(nullptr, 0, format, args);
  va_end(args);
  std::u16string text(length, u'\0');
  va_start(args, format);
  FormatWideV(text.data(), text.size(), format, args);
  va_end(args);
  return text;
}

}  // namespace ksim
