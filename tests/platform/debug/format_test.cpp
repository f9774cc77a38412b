// The formatter against the Windows conventions the driver's formats rely on.
#include "platform/kernel/debug/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ksim::FormatNarrow;
using ksim::FormatWide;

// Each row holds one expectation: a label for the failure message, the expected text, and the
// formatter's output, which is computed when the list is built.
struct Row {
  const char* what;
  std::string expected;
  std::string actual;
};

// EXPECT rather than ASSERT lets every failing row be reported, each tagged with its label.
void ExpectRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(row.actual, row.expected) << row.what;
  }
}

// UNICODE_STRING lengths are in bytes, so characters*2 fills both Length and MaximumLength. Length
// alone bounds the read, so the buffer needs no terminator.
UNICODE_STRING Counted(const char16_t* buffer, USHORT characters) {
  return {static_cast<USHORT>(characters * 2), static_cast<USHORT>(characters * 2), const_cast<char16_t*>(buffer)};
}

// Sizes follow Windows. %ld is 32-bit, so -1 under %lu is 4294967295; %ll and %I64 are 64-bit; %Ix
// and %zu are pointer-sized. A precision cancels the 0 flag ("%08.3d" pads with spaces), and '-'
// also cancels it. %hd keeps 16 bits: 70000-65536=4464, and %hhx of 0x1FF keeps ff.
TEST(FormatNarrow, Integers) {
  ExpectRows({
      {"%d", "-5", FormatNarrow("%d", -5)},
      {"%i", "42", FormatNarrow("%i", 42)},
      {"%u of -1", "4294967295", FormatNarrow("%u", -1)},
      {"%x", "beef", FormatNarrow("%x", 0xBEEF)},
      {"%X", "BEEF", FormatNarrow("%X", 0xBEEF)},
      {"%08X", "00001234", FormatNarrow("%08X", 0x1234)},
      {"%08X full", "DEADBEEF", FormatNarrow("%08X", 0xDEADBEEFu)},
      {"%04X wider value", "12345", FormatNarrow("%04X", 0x12345)},
      {"%02d", "02", FormatNarrow("%02d", 2)},
      {"%-5d", "[42   ]", FormatNarrow("[%-5d]", 42)},
      {"%5d", "[   42]", FormatNarrow("[%5d]", 42)},
      {"%05d negative", "-0042", FormatNarrow("%05d", -42)},
      {"%-05d ignores 0", "[-42  ]", FormatNarrow("[%-05d]", -42)},
      {"%+d", "+7", FormatNarrow("%+d", 7)},
      {"% d", " 7", FormatNarrow("% d", 7)},
      {"%o", "10", FormatNarrow("%o", 8)},
      {"%#o", "010", FormatNarrow("%#o", 8)},
      {"%#x", "0xff", FormatNarrow("%#x", 255)},
      {"%#X", "0XFF", FormatNarrow("%#X", 255)},
      {"%#x of 0", "0", FormatNarrow("%#x", 0)},
      {"%.3d", "005", FormatNarrow("%.3d", 5)},
      {"%.0d of 0", "[]", FormatNarrow("[%.0d]", 0)},
      {"%08.3d ignores 0", "     005", FormatNarrow("%08.3d", 5)},
      {"%*d", "[    42]", FormatNarrow("[%*d]", 6, 42)},
      {"%*d negative width", "[42    ]", FormatNarrow("[%*d]", -6, 42)},
      {"%3d", "[  1][ -1]", FormatNarrow("[%3d][%3d]", 1, -1)},
      {"%hd", "4464", FormatNarrow("%hd", 70000)},
      {"%hhx", "ff", FormatNarrow("%hhx", 0x1FF)},
      {"%ld is 32-bit", "-1 4294967295", FormatNarrow("%ld %lu", -1, 0xFFFFFFFFu)},
      {"%lld min", "-9223372036854775808", FormatNarrow("%lld", INT64_MIN)},
      {"%lld max", "9223372036854775807", FormatNarrow("%lld", INT64_MAX)},
      {"%llu max", "18446744073709551615", FormatNarrow("%llu", UINT64_MAX)},
      {"%I64x", "123456789abcdef0", FormatNarrow("%I64x", 0x123456789ABCDEF0ull)},
      {"%I64d", "-1099511627776", FormatNarrow("%I64d", -(1ll << 40))},
      {"%I32d", "-3", FormatNarrow("%I32d", -3)},
      {"%Ix pointer size", "100000000", FormatNarrow("%Ix", static_cast<std::uintptr_t>(1) << 32)},
      {"%zu", "18446744073709551615", FormatNarrow("%zu", SIZE_MAX)},
      {"64-bit then 32-bit stay aligned", "1099511627776 7", FormatNarrow("%lld %d", 1ll << 40, 7)},
  });
}

TEST(FormatNarrow, CharactersAndStrings) {
  const char16_t wide[] = u"caf\u00e9 \u4e2d!";
  const UNICODE_STRING counted = Counted(u"ABCDEF", 3);  // Length says 3 characters: no terminator used
  char ansi_text[] = "xyzw";
  // Only Length counts here: 2 of "xyzw" gives "xy", regardless of MaximumLength 5.
  const ANSI_STRING ansi = {2, 5, ansi_text};
  ExpectRows({
      {"%c", "A", FormatNarrow("%c", 'A')},
      {"%3c", "  A", FormatNarrow("%3c", 'A')},
      {"%C ASCII", "Z", FormatNarrow("%C", u'Z')},
      {"%C non-ASCII", "?", FormatNarrow("%C", u'\u00e9')},
      {"%wc", "Q", FormatNarrow("%wc", u'Q')},
      {"%s", "abc", FormatNarrow("%s", "abc")},
      {"%10s", "[       abc]", FormatNarrow("[%10s]", "abc")},
      {"%-10s", "[abc       ]", FormatNarrow("[%-10s]", "abc")},
      {"%05s pads with zeros", "00abc", FormatNarrow("%05s", "abc")},
      {"%.2s", "ab", FormatNarrow("%.2s", "abcdef")},
      {"%.*s", "abc", FormatNarrow("%.*s", 3, "abcdef")},
      {"%s null", "(null)", FormatNarrow("%s", static_cast<const char*>(nullptr))},
      {"%ws", "caf? ?!", FormatNarrow("%ws", wide)},
      {"%ls", "caf? ?!", FormatNarrow("%ls", wide)},
      {"%S", "caf? ?!", FormatNarrow("%S", wide)},
      {"%hs", "narrow", FormatNarrow("%hs", "narrow")},
      {"%ws surrogate pair", "[??]", FormatNarrow("[%ws]", u"\U0001F600")},
      {"%ws null", "(null)", FormatNarrow("%ws", static_cast<const char16_t*>(nullptr))},
      {"%wZ", "[ABC]", FormatNarrow("[%wZ]", &counted)},
      {"%wZ null", "(null)", FormatNarrow("%wZ", static_cast<const UNICODE_STRING*>(nullptr))},
      {"%Z", "xy", FormatNarrow("%Z", &ansi)},
      {"%s keeps Big5 bytes", "\xA1\xD1", FormatNarrow("%s", "\xA1\xD1")},
  });
}

// %p prints 16 uppercase hex digits with leading zeros. Unknown conversions and %n are copied
// literally without consuming an argument, so 5 goes to the following %d. A format ending in a
// lone % or inside a spec is copied as it stands.
TEST(FormatNarrow, PointersFloatsAndText) {
  ExpectRows({
      {"%p", "0000000000001234", FormatNarrow("%p", reinterpret_cast<void*>(0x1234))},
      {"%p null", "0000000000000000", FormatNarrow("%p", nullptr)},
      {"%p upper", "FFFFF80012345678", FormatNarrow("%p", reinterpret_cast<void*>(0xFFFFF80012345678ull))},
      {"%%", "100%", FormatNarrow("100%%")},
      {"%2.2f", "29.97", FormatNarrow("%2.2f", 29.97)},
      {"%8.3e", "1.500e+03", FormatNarrow("%8.3e", 1500.0)},
      {"%g", "0.5", FormatNarrow("%g", 0.5)},
      {"Big5 multiplication sign", "TW5864_HwInitialize( 4 \xA1\xD1 0000ABCD )\n",
       FormatNarrow("TW5864_HwInitialize( %d \xA1\xD1 %08X )\n", 4, 0xABCD)},
      {"unknown conversion kept", "%y 5", FormatNarrow("%y %d", 5)},
      {"%n is not supported", "%n5", FormatNarrow("%n%d", 5)},
      {"lone % at the end", "50%", FormatNarrow("50%")},
      {"format ending inside a spec", "x%-08", FormatNarrow("x%-08")},
      {"non-ASCII after %", "%\xA1\xD1", FormatNarrow("%\xA1\xD1")},
      {"null format", "(null)", FormatNarrow(nullptr)},
  });
}

// The %lld arguments after three 32-bit %d values stay aligned. For example, 0x7F0000001000 =
// 127*2^40 + 4096 = 139637976731648.
TEST(FormatNarrow, LogLinesOfTheDriver) {
  const char16_t* name = u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.02";
  EXPECT_EQ(FormatNarrow("ZwOpenSection( \"%ws\", %08X, %08X )\n", name, 0xC0000034u, 0u),
            "ZwOpenSection( \"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.02\", C0000034, 00000000 )\n");
  EXPECT_EQ(FormatNarrow("AV_VCAM_INFO( %08X, %d, %d, %d, %lld, %lld, %lld )\n", 0x32595559u, 1920, 1080, 30,
                         1234567890123ll, static_cast<long long>(0x7F0000001000), -1ll),
            "AV_VCAM_INFO( 32595559, 1920, 1080, 30, 1234567890123, 139637976731648, -1 )\n");
}

// In a wide format, %s and %c take wide arguments, and %S, %C, %hs and %hc take narrow ones, which
// is the opposite of %S and %C in a narrow format. A narrow non-ASCII byte becomes '?', so
// "narrow\xA1" gives "narrow?", while wide characters are kept.
TEST(FormatWide, UsesTheWideConventions) {
  const UNICODE_STRING counted = Counted(u"\u00e9t\u00e9", 3);
  EXPECT_EQ(FormatWide(u"\\BaseNamedObjects\\ORBA.VCAM.A.SHARE.MEMORY.%02d", 9),
            u"\\BaseNamedObjects\\ORBA.VCAM.A.SHARE.MEMORY.09");
  EXPECT_EQ(FormatWide(u"%s|%ws|%ls", u"\u4e2d", u"w", u"l"), u"\u4e2d|w|l");  // %s is wide in a wide format
  EXPECT_EQ(FormatWide(u"%S|%hs", "narrow\xA1", "h"), u"narrow?|h");          // %S and %hs are narrow
  EXPECT_EQ(FormatWide(u"%c%C%hc", u'\u00e9', 'n', 'h'), u"\u00e9nh");
  EXPECT_EQ(FormatWide(u"[%wZ]", &counted), u"[\u00e9t\u00e9]");
  EXPECT_EQ(FormatWide(u"%08X %-4d|", 0xABCu, 7), u"00000ABC 7   |");
  EXPECT_EQ(FormatWide(u"\u00d7 %d%%", 3), u"\u00d7 3%");
}

// FormatNarrowV returns the length the whole output needs: "abcdef-12345" is 12, though a capacity
// of 3 lets only "abc" be written, with no terminator.
TEST(FormatNarrow, ReportsTheFullLengthWhenTheBufferIsShort) {
  char buffer[4] = {'#', '#', '#', '#'};
  // A C-style variadic lambda builds the va_list that FormatNarrowV takes, and writes into the
  // shared 4-byte buffer.
  auto format = [&](std::size_t capacity, const char* text, ...) {
    va_list args;
    va_start(args, text);
    const std::size_t length = ksim::FormatNarrowV(buffer, capacity, text, args);
    va_end(args);
    return length;
  };
  EXPECT_EQ(format(3, "%s-%d", "abcdef", 12345), 12u);
  EXPECT_EQ(std::string(buffer, 4), "abc#");  // no write past the capacity, no terminator
  // With capacity 0 nothing is written. A width of 2^30 is clamped to kMaxFieldWidth, and the
  // single digit fits inside that field, so the reported length equals the limit.
  EXPECT_EQ(format(0, "%*d", 1 << 30, 1), static_cast<std::size_t>(ksim::kMaxFieldWidth));  // clamped width
}

}  // namespace
