// The runtime's wide-string functions on two-byte characters, with a 32-bit long.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/win32/wide_text.h"

namespace {

// Accepts ' ' and '\t' through '\r': tab, line feed, vertical tab, form feed and carriage return.
bool IsSpace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// 99 marks a non-digit. It is above every allowed base, so the scan's "< base" test stops there.
int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

// strtol's scan with 32-bit limits: the magnitude saturates once it passes `limit`.
const WCHAR* Scan(const WCHAR* string, int base, bool* negative, std::uint64_t* magnitude, bool* any_digit,
                  std::uint64_t limit, bool* overflow) {
  const WCHAR* p = string;
  while (IsSpace(*p)) ++p;
  *negative = false;
  // A sign is consumed even when no digit follows. Callers then set end back to the start of the
  // string.
  if (*p == u'+' || *p == u'-') *negative = *p++ == u'-';
  // "0x" is skipped only when a hex digit follows. With base 0, "0x" alone reads as octal 0, and
  // the scan stops at the 'x'.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    // With base 0, a leading 0 means octal: "017" gives 15.
    base = p[0] == u'0' ? 8 : 10;
  }
  *magnitude = 0;
  *any_digit = false;
  *overflow = false;
  // A base outside 2..36 reports no digits, so callers return 0 and set end to the start of the
  // string.
  if (base < 2 || base > 36) return string;
  for (; DigitValue(*p) < base; ++p) {
    *any_digit = true;
    // Past the limit the magnitude stops growing, but digits are still consumed so the end lands
    // after all of them. The magnitude is at most 2^32 before a multiply by 36 or less, which fits
    // in 64 bits.
    if (!*overflow) {
      *magnitude = *magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
      if (*magnitude > limit) *overflow = true;
    }
  }
  return p;
}

}  // namespace

LONG wcstol(const WCHAR* string, WCHAR** end, int base) {
  bool negative, any, overflow;
  std::uint64_t magnitude;
  // The limit of 2^31 lets "-2147483648" through; a positive value above 2^31 - 1 is caught by the
  // next test.
  const WCHAR* stop = Scan(string, base, &negative, &magnitude, &any, 0x80000000ull, &overflow);
  if (end != nullptr) *end = const_cast<WCHAR*>(any ? stop : string);
  if (!any) return 0;
  if (overflow || (!negative && magnitude > 0x7FFFFFFFull)) {
    errno = ERANGE;
    // Saturates: "3000000000" gives INT32_MAX. errno is set only on overflow, so a caller must
    // clear it first to detect overflow.
    return negative ? INT32_MIN : INT32_MAX;
  }
  // Negating through int64 turns a magnitude of 2^31 into INT32_MIN without overflow.
  return negative ? static_cast<LONG>(-static_cast<std::int64_t>(magnitude)) : static_cast<LONG>(magnitude);
}

ULONG wcstoul(const WCHAR* string, WCHAR** end, int base) {
  bool negative, any, overflow;
  std::uint64_t magnitude;
  const WCHAR* stop = Scan(string, base, &negative, &magnitude, &any, 0xFFFFFFFFull, &overflow);
  if (end != nullptr) *end = const_cast<WCHAR*>(any ? stop : string);
  if (!any) return 0;
  if (overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  // As the runtime does, a minus sign negates the value modulo 2^32.
  return negative ? static_cast<ULONG>(0u - static_cast<std::uint32_t>(magnitude)) : static_cast<ULONG>(magnitude);
}

// Base 10 with no end pointer. An out-of-range value saturates as in wcstol.
int _wtoi(const WCHAR* string) { return static_cast<int>(wcstol(string, nullptr, 10)); }
LONG _wtol(const WCHAR* string) { return wcstol(string, nullptr, 10); }

std::size_t wcslen(const WCHAR* string) {
  std::size_t length = 0;
  while (string[length] != 0) ++length;
  return length;
}

std::size_t wcsnlen(const WCHAR* string, std::size_t max) {
  std::size_t length = 0;
  while (length < max && string[length] != 0) ++length;
  return length;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  // When b ends first, its terminator compares lower than a's character.
  return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// Stops at a shared terminator, so nothing past the end of two equal strings is read.
int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  // Only ASCII A-Z are folded, to lower case; every other unit compares by its code value.
  auto lower = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; };
  while (*a != 0 && lower(*a) == lower(*b)) ++a, ++b;
  WCHAR x = lower(*a), y = lower(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const WCHAR* wcschr(const WCHAR* string, WCHAR c) {
  for (;; ++string) {
    // The test for c comes before the test for the terminator, so a search for 0 returns the
    // terminator's address.
    if (*string == c) return string;
    if (*string == 0) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* string, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(string), c)); }

const WCHAR* wcsrchr(const WCHAR* string, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++string) {
    // Searching for 0 likewise returns the terminator, since that is the last match.
    if (*string == c) found = string;
    if (*string == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* string, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(string), c)); }

const WCHAR* wcsstr(const WCHAR* string, const WCHAR* pattern) {
  std::size_t length = wcslen(pattern);
  for (; *string != 0; ++string)
    if (wcsncmp(string, pattern, length) == 0) return string;
  // An empty pattern matches at the first position. This test covers an empty string, where the
  // loop never runs.
  return length == 0 ? string : nullptr;
}

int wcscpy_s(WCHAR* destination, std::size_t size, const WCHAR* source) {
  // Returns errno codes instead of setting errno. Any failure after this check leaves the
  // destination empty.
  if (destination == nullptr || size == 0) return EINVAL;
  if (source == nullptr) {
    destination[0] = 0;
    return EINVAL;
  }
  std::size_t length = wcslen(source);
  // The text plus its terminator must fit: length + 1 <= size.
  if (length >= size) {
    destination[0] = 0;
    return ERANGE;
  }
  std::copy_n(source, length + 1, destination);
  return 0;
}

int wcsncpy_s(WCHAR* destination, std::size_t size, const WCHAR* source, std::size_t count) {
  if (destination == nullptr || size == 0) return EINVAL;
  if (source == nullptr) {
    destination[0] = 0;
    return EINVAL;
  }
  // With _TRUNCATE at most size - 1 units are scanned. If more text follows, size - 1 units are
  // copied and STRUNCATE is returned: size 4 with "hello" gives "hel".
  std::size_t length = wcsnlen(source, count == _TRUNCATE ? size - 1 : count);
  if (count == _TRUNCATE && length >= size - 1 && source[length] != 0) {
    std::copy_n(source, size - 1, destination);
    destination[size - 1] = 0;
    return 80;  // STRUNCATE
  }
  // Otherwise count bounds the copy. Needing more than size - 1 units leaves an empty string and
  // ERANGE: size 4, count 4, "hello" fails.
  if (length >= size) {
    destination[0] = 0;
    return ERANGE;
  }
  std::copy_n(source, length, destination);
  destination[length] = 0;
  return 0;
}

int wcscat_s(WCHAR* destination, std::size_t size, const WCHAR* source) {
  if (destination == nullptr || size == 0) return EINVAL;
  std::size_t used = wcsnlen(destination, size);
  // A destination with no terminator within size is reported as EINVAL and is emptied.
  if (used == size || source == nullptr) {
    destination[0] = 0;
    return EINVAL;
  }
  std::size_t length = wcslen(source);
  // The combined text plus terminator must fit: size 8 holding "abc" can take at most 4 more
  // units.
  if (used + length >= size) {
    destination[0] = 0;
    return ERANGE;
  }
  std::copy_n(source, length + 1, destination + used);
  return 0;
}
