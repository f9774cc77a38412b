/*
 * Folds registry names to upper case one UTF-16 unit at a time, and checks and splits key paths at
 * backslashes. Equality folds both sides character by character, so names of different lengths
 * never match. IsValidKeyPath walks the components left to right. The parent and last-component
 * helpers only cut at the last separator and do no validation.
 */
#include "platform/kernel/registry/registry_names.h"

namespace ksim {

namespace {

constexpr char16_t kSeparator = u'\\';
constexpr std::u16string_view kRootComponent = u"REGISTRY";

bool InRange(char16_t c, char16_t first, char16_t last) { return c >= first && c <= last; }

// Latin Extended-A alternates upper and lower case in pairs; which member is lower depends on the run.
char16_t UpcaseLatinExtendedA(char16_t c) {
  // In 0x0100-0x0137 the even code is the upper case, so 0x0101 gives 0x0100. In 0x0139-0x0148 the
  // odd code is the upper case, so 0x013A gives 0x0139. Codes such as 0x0138 and 0x0149 are
  // returned unchanged.
  const bool odd = (c & 1u) != 0;
  if (InRange(c, 0x0100, 0x0137) || InRange(c, 0x014A, 0x0177)) return odd ? static_cast<char16_t>(c - 1) : c;
  if (InRange(c, 0x0139, 0x0148) || InRange(c, 0x0179, 0x017E)) return odd ? c : static_cast<char16_t>(c - 1);
  return c;
}

}  // namespace

char16_t UpcaseRegistryChar(char16_t c) {
  if (c < 0x80) return InRange(c, u'a', u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // 0x00F7 is excluded from this shift. 0x00FF is handled next and maps outside Latin-1, to
  // 0x0178.
  if (InRange(c, 0x00E0, 0x00FE) && c != 0x00F7) return static_cast<char16_t>(c - 0x20);
  if (c == 0x00FF) return 0x0178;
  if (InRange(c, 0x0100, 0x017F)) return UpcaseLatinExtendedA(c);
  // 0x03C2 is excluded and stays as it is.
  if (InRange(c, 0x03B1, 0x03C9) && c != 0x03C2) return static_cast<char16_t>(c - 0x20);
  if (InRange(c, 0x0430, 0x044F)) return static_cast<char16_t>(c - 0x20);
  // This block maps down by 0x50, so 0x0450-0x045F becomes 0x0400-0x040F.
  if (InRange(c, 0x0450, 0x045F)) return static_cast<char16_t>(c - 0x50);
  if (InRange(c, 0xFF41, 0xFF5A)) return static_cast<char16_t>(c - 0x20);
  return c;
}

std::u16string FoldRegistryName(std::u16string_view name) {
  std::u16string folded(name.size(), u'\0');
  for (std::size_t i = 0; i < name.size(); ++i) folded[i] = UpcaseRegistryChar(name[i]);
  return folded;
}

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpcaseRegistryChar(a[i]) != UpcaseRegistryChar(b[i])) return false;
  }
  return true;
}

bool IsValidKeyPath(std::u16string_view path) {
  if (path.empty() || path.front() != kSeparator) return false;
  std::size_t start = 1;
  bool first = true;
  while (true) {
    const std::size_t end = path.find(kSeparator, start);
    // With no further separator, the component runs to the end. For example, \REGISTRY\A yields
    // REGISTRY, then A, and then returns true.
    const std::u16string_view component = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (component.empty()) return false;
    if (first && !RegistryNamesEqual(component, kRootComponent)) return false;
    first = false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

std::u16string_view ParentKeyPath(std::u16string_view path) {
  const std::size_t last = path.rfind(kSeparator);
  // For \REGISTRY the last separator is at 0, so its parent is empty. For \REGISTRY\A the parent
  // is \REGISTRY.
  return last == std::u16string_view::npos || last == 0 ? std::u16string_view{} : path.substr(0, last);
}

std::u16string_view LastKeyComponent(std::u16string_view path) {
  const std::size_t last = path.rfind(kSeparator);
  return last == std::u16string_view::npos ? path : path.substr(last + 1);
}

}  // namespace ksim
