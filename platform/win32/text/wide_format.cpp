// printf for wide strings as the Microsoft C runtime does it: in a wide format "%s" and "%c" are
// wide ("%hs", "%S" narrow), "%l" is 32 bits, "%I64"/"%ll" 64 bits, "%I"/"%z" pointer-sized.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/win32/text/utf.h"
#include "platform/win32/wide_text.h"

namespace {

// Length modifier parsed from one conversion. It decides how wide an integer argument is read and
// whether a %s or %c argument is narrow.
enum class Size { kDefault, kShort, kLong32, kLong64, kPointer, kWide, kNarrow };

// Each byte becomes one UTF-16 unit of the same value. This suits snprintf's numeric output; bytes
// above 0x7F map to U+0080..U+00FF and are not decoded as UTF-8.
std::u16string Widen(const std::string& narrow) {
  std::u16string out;
  for (char c : narrow) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// Pads with spaces up to width, on the right when left is set. A width of -1 (none given), or a
// text already that long, adds nothing.
void Pad(std::u16string* out, std::u16string text, int width, bool left) {
  if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
    std::u16string fill(static_cast<std::size_t>(width) - text.size(), u' ');
    text = left ? text + fill : fill + text;
  }
  *out += text;
}

// Walks the format once and reads one va_arg per conversion, two or three when '*' is used, so the
// arguments must match the format in order and type. Integers and floating values are rebuilt as a
// narrow spec and passed to snprintf; strings, characters and pointers are padded here.
std::u16string Format(const WCHAR* format, va_list args) {
  std::u16string out;
  for (const WCHAR* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      continue;
    }
    std::string flags;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') flags += static_cast<char>(*p++);
    // Width stays -1 when none is given. A negative '*' width means left alignment, as in printf:
    // -8 becomes the '-' flag with width 8.
    int width = -1;
    if (*p == u'*') {
      width = va_arg(args, int);
      if (width < 0) {
        flags += '-';
        width = -width;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') width = (width < 0 ? 0 : width * 10) + (*p++ - u'0');
    }
    // -1 means no precision; a '.' with no digits means precision 0.
    int precision = -1;
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        // A negative '*' precision stays negative, so the checks below treat it as no precision.
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
      }
    }
    Size size = Size::kDefault;
    if (*p == u'h') {
      size = Size::kShort;
      ++p;
      // "hh" is accepted but handled exactly like "h".
      if (*p == u'h') ++p;
    } else if (*p == u'l') {
      size = Size::kLong32;
      ++p;
      if (*p == u'l') {
        size = Size::kLong64;
        ++p;
      }
    } else if (*p == u'w') {
      size = Size::kWide;
      ++p;
    } else if (*p == u'z' || *p == u't' || *p == u'j') {
      size = Size::kPointer;
      ++p;
    } else if (*p == u'I') {
      // "I64" and "I32" give explicit sizes; a bare "I" means pointer-sized and consumes only the
      // 'I'.
      if (p[1] == u'6' && p[2] == u'4') {
        size = Size::kLong64;
        p += 3;
      } else if (p[1] == u'3' && p[2] == u'2') {
        size = Size::kLong32;
        p += 3;
      } else {
        size = Size::kPointer;
        ++p;
      }
    }
    WCHAR type = *p;
    // A '%' at the end of the format, even after flags or width, is dropped and formatting stops
    // there.
    if (type == 0) break;
    bool left = flags.find('-') != std::string::npos;
    // The narrow spec keeps the flags, width and precision; each case below appends its own length
    // modifier and letter.
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    // snprintf cuts its output at 511 characters, so a very large width or precision is truncated.
    char buffer[512];
    switch (type) {
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        bool is_signed = type == u'd' || type == u'i';
        long long value;
        // 64-bit and pointer-sized arguments are read as long long; everything else arrives
        // promoted to int.
        if (size == Size::kLong64 || size == Size::kPointer) {
          value = va_arg(args, long long);
        } else {
          int raw = va_arg(args, int);
          // "h" keeps 16 bits, sign- or zero-extended by the conversion letter: 70000 with %hd
          // gives 4464.
          if (size == Size::kShort)
            value = is_signed ? static_cast<short>(raw) : static_cast<unsigned short>(raw);
          else
            value = is_signed ? static_cast<long long>(raw) : static_cast<long long>(static_cast<unsigned int>(raw));
        }
        // Every integer goes out through "ll" with its original letter, so a single snprintf form
        // covers all sizes.
        spec += "ll";
        spec += static_cast<char>(type);
        if (is_signed)
          std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
        else
          std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned long long>(value));
        out += Widen(buffer);
        break;
      }
      case u'f':
      case u'F':
      case u'e':
      case u'E':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        // float arguments are promoted to double in a variadic call, so one read serves every
        // floating conversion.
        double value = va_arg(args, double);
        spec += static_cast<char>(type);
        std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
        out += Widen(buffer);
        break;
      }
      case u'p': {
        void* value = va_arg(args, void*);
        // Windows prints pointers as 16 upper-case hexadecimal digits.
        std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
        // Only the width pads the 16 digits; flags and precision are not applied to %p.
        Pad(&out, Widen(buffer), width, left);
        break;
      }
      case u'c':
      case u'C': {
        int value = va_arg(args, int);
        // In a wide format %c is wide unless written %hc; %C is narrow unless written %lC or %wC.
        bool narrow = (type == u'c' && size == Size::kShort) || (type == u'C' && size != Size::kLong32 && size != Size::kWide);
        // A narrow character keeps only its low byte, which maps to U+0000..U+00FF.
        char16_t c = narrow ? static_cast<char16_t>(static_cast<unsigned char>(value)) : static_cast<char16_t>(value);
        Pad(&out, std::u16string(1, c), width, left);
        break;
      }
      case u's':
      case u'S': {
        // The same rule as for %c picks narrow strings, and those are decoded as UTF-8. A null
        // pointer prints "(null)".
        bool narrow = (type == u's' && size == Size::kShort) || (type == u'S' && size != Size::kLong32 && size != Size::kWide);
        std::u16string text;
        if (narrow) {
          const char* value = va_arg(args, const char*);
          text = value == nullptr ? u"(null)" : win32::text::FromUtf8(value);
        } else {
          const WCHAR* value = va_arg(args, const WCHAR*);
          text = value == nullptr ? u"(null)" : std::u16string(value);
        }
        // Precision counts UTF-16 units, not characters.
        if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(precision);
        Pad(&out, std::move(text), width, left);
        break;
      }
      default:
        // An unknown conversion is copied as it stands.
        out += u'%';
        out += type;
        break;
    }
  }
  return out;
}

// Copies `text` into buffer[count]: -1 when it does not fit in count - 1 characters.
int CopyTerminated(const std::u16string& text, WCHAR* buffer, std::size_t count) {
  // A null buffer or a zero count writes nothing.
  if (buffer == nullptr || count == 0) return -1;
  // A text of count - 1 units fits. A longer one is cut to count - 1 and terminated: 5 units into
  // count 5 keep 4 units and return -1.
  if (text.size() >= count) {
    std::copy_n(text.data(), count - 1, buffer);
    buffer[count - 1] = 0;
    return -1;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

}  // namespace

// A null format returns -1 and leaves the buffer untouched.
int vswprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  if (format == nullptr) return -1;
  return CopyTerminated(Format(format, args), buffer, count);
}

int swprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vswprintf(buffer, count, format, args);
  va_end(args);
  return result;
}

int swprintf_s(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = vswprintf(buffer, count, format, args);
  va_end(args);
  // The secure form empties the buffer rather than leave a cut text.
  if (result < 0 && buffer != nullptr && count > 0) buffer[0] = 0;
  return result;
}

int _vsnwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, va_list args) {
  // Unlike vswprintf, count leaves no room for a terminator. A text of exactly count units is
  // copied whole, left unterminated and its length returned. A longer one has count units copied,
  // is left unterminated, and returns -1.
  if (format == nullptr || buffer == nullptr) return -1;
  std::u16string text = Format(format, args);
  if (text.size() > count) {
    std::copy_n(text.data(), count, buffer);
    return -1;
  }
  std::copy(text.begin(), text.end(), buffer);
  if (text.size() < count) buffer[text.size()] = 0;
  return static_cast<int>(text.size());
}

int _snwprintf(WCHAR* buffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int result = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return result;
}

// Output is capped at 1023 units plus the terminator. A longer result is cut and the cut length,
// 1023, is returned instead of -1.
int wsprintfW(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = Format(format, args);
  va_end(args);
  if (text.size() > 1023) text.resize(1023);
  return CopyTerminated(text, buffer, 1024);
}
