/*
 * Converts GUIDs to and from the 38-character braced text used in interface paths, and compares
 * paths without regard to ASCII case. Parsing checks the length, the braces and the four dash
 * positions, then reads five hex groups and spreads them over the GUID fields.
 */
#include "platform/ks/guid_text.h"

#include <cstdio>

namespace ksim::ks {

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Folds only ASCII A to Z; any other character is compared exactly as it is.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

std::u16string GuidToText(const GUID& guid, bool upper_case) {
  // The braced form is 38 characters, so 40 leaves room for the terminating NUL that snprintf
  // writes.
  char text[40];
  std::snprintf(text, sizeof text,
                upper_case ? "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
                           : "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return std::u16string(text, text + 38);
}

bool GuidFromText(const std::u16string& text, GUID* guid) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
  // Dash positions in the 38-character text: the groups run 1 to 8, 10 to 13, 15 to 18, 20 to 23
  // and 25 to 36.
  static constexpr int kDashes[] = {9, 14, 19, 24};
  for (int dash : kDashes) {
    if (text[dash] != u'-') return false;
  }
  auto hex = [&](int start, int digits, unsigned long long* value) {
    *value = 0;
    for (int i = 0; i < digits; ++i) {
      int v = HexValue(text[start + i]);
      if (v < 0) return false;
      *value = *value << 4 | static_cast<unsigned>(v);
    }
    return true;
  };
  unsigned long long d1, d2, d3, d4, node;
  if (!hex(1, 8, &d1) || !hex(10, 4, &d2) || !hex(15, 4, &d3) || !hex(20, 4, &d4) || !hex(25, 12, &node)) {
    return false;
  }
  guid->Data1 = static_cast<ULONG>(d1);
  guid->Data2 = static_cast<USHORT>(d2);
  guid->Data3 = static_cast<USHORT>(d3);
  // The fourth group fills the first two bytes of Data4, high byte first.
  guid->Data4[0] = static_cast<UCHAR>(d4 >> 8);
  guid->Data4[1] = static_cast<UCHAR>(d4);
  // The 12-digit node fills Data4[2..7] from its top byte down; example: node 0x0123456789AB gives
  // 0x01 through 0xAB, with i=0 shifting by 40.
  for (int i = 0; i < 6; ++i) guid->Data4[2 + i] = static_cast<UCHAR>(node >> (40 - 8 * i));
  return true;
}

bool EqualsIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

}  // namespace ksim::ks
