// The profile (INI) functions with the results Windows gives: names compare without case, values
// lose surrounding blanks and one pair of matching quotes, a missing key gives the default less its
// trailing blanks, a short buffer gets a cut, terminated text (size - 1, or size - 2 for lists).
// Files without a byte-order mark are read and written as UTF-8 (this system's ANSI code page);
// files that start with a UTF-16 mark stay UTF-16.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/win32/text/utf.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32host.h"

namespace {

// Holds the file as lines without their line endings. utf16 records the encoding it was read in,
// so that Write stores it the same way.
struct ProfileFile {
  std::vector<std::u16string> lines;
  bool utf16 = false;
};

// Only ASCII A to Z are folded to lower case; every other character must match exactly.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Removes spaces, tabs and carriage returns from both ends, and no other white space.
std::u16string_view Trim(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Returns nothing only when the file cannot be opened. An empty file gives a file with no lines.
std::optional<ProfileFile> Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ProfileFile file;
  std::u16string text;
  // An FF FE mark means UTF-16 little-endian. An odd final byte is dropped, and files without the
  // mark are decoded as UTF-8.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    file.utf16 = true;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  } else {
    // A UTF-8 mark is removed but not remembered, so the file is written back without it.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    text = win32::text::FromUtf8(bytes);
  }
  std::size_t start = 0;
  // Splits at '\n' and drops one '\r' before it. A final newline adds no empty line: "a\r\nb\n"
  // gives "a" and "b".
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    file.lines.push_back(std::move(line));
    start = end + 1;
  }
  return file;
}

bool Write(const std::filesystem::path& path, const ProfileFile& file) {
  std::u16string text;
  // Every line, the last one included, is written with "\r\n", whatever endings the file had
  // before.
  for (const std::u16string& line : file.lines) text += line + u"\r\n";
  std::string bytes;
  if (file.utf16) {
    bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  } else {
    bytes = win32::text::ToUtf8(text);
  }
  // The whole file is rewritten. A failure to open or write leaves the stream false.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// "[name]" lines: the section's name, or nothing.
std::optional<std::u16string_view> SectionName(std::u16string_view line) {
  line = Trim(line);
  // The line must start with '[' after trimming, and the name runs to the first ']'. "[ Main ] ;x"
  // gives "Main", "[]" gives an empty name, and "[abc" is not a section.
  if (line.size() < 2 || line.front() != u'[') return std::nullopt;
  std::size_t close = line.find(u']');
  if (close == std::u16string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// "key=value" lines of a section.
bool SplitEntry(std::u16string_view line, std::u16string_view* key, std::u16string_view* value) {
  // Blank lines and ';' comments are not entries. A line without '=' is a key with an empty value,
  // as in "Flag" giving key "Flag".
  std::u16string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == u';') return false;
  std::size_t equals = line.find(u'=');
  if (equals == std::u16string_view::npos) {
    *key = trimmed;
    *value = {};
    return true;
  }
  *key = Trim(line.substr(0, equals));
  *value = Trim(line.substr(equals + 1));
  return true;
}

// Lines [first, last) of the section's body; npos when the section is absent.
std::pair<std::size_t, std::size_t> FindSection(const ProfileFile& file, std::u16string_view section) {
  // The first header that matches wins, so a later section with the same name is never searched.
  // The body ends at the next header or at the end of the file.
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    auto name = SectionName(file.lines[i]);
    if (!name || !EqualNoCase(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < file.lines.size() && !SectionName(file.lines[end])) ++end;
    return {i + 1, end};
  }
  // Both values are npos when the section is absent, and callers check first against npos before
  // looping.
  return {std::u16string::npos, std::u16string::npos};
}

// Strips one pair only, and only when both ends are the same quote character: 'a' becomes a, while
// "a' stays as it is.
std::u16string Unquote(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::u16string(value);
}

// A single text into the buffer: cut to size - 1 characters.
DWORD CopyValue(std::u16string_view text, LPWSTR buffer, DWORD size) {
  // size must be at least 1, which callers ensure. With size 4, "hello" becomes "hel" and the
  // result is 3.
  DWORD count = static_cast<DWORD>(std::min<std::size_t>(text.size(), size - 1));
  std::copy_n(text.data(), count, buffer);
  buffer[count] = 0;
  return count;
}

// A list of terminated texts ended by an extra terminator; a list that does not fit is cut and
// ends with two terminators, and the result is size - 2.
DWORD CopyList(const std::vector<std::u16string>& items, LPWSTR buffer, DWORD size) {
  // all holds every item followed by its terminator, so "ab", "cd" gives "ab\0cd\0" (6
  // characters).
  std::u16string all;
  for (const std::u16string& item : items) all += item + u'\0';
  // A buffer of 0 or 1 characters cannot hold a list, so the result is 0.
  if (size < 2) {
    if (size == 1) buffer[0] = 0;
    return 0;
  }
  // The list needs all.size() + 1 characters. With "ab\0cd\0" and size 6, "ab\0c" is copied,
  // positions 4 and 5 become terminators, and the result is 4.
  if (all.size() + 1 > size) {
    std::copy_n(all.data(), size - 2, buffer);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
  }
  std::copy(all.begin(), all.end(), buffer);
  buffer[all.size()] = 0;
  // An empty list is written as two terminators, so it reads as a list with no items.
  if (all.empty() && size > 1) buffer[1] = 0;
  return static_cast<DWORD>(all.size());
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault, LPWSTR lpReturnedString,
                               DWORD nSize, LPCWSTR lpFileName) {
  // With no buffer nothing is written, and the result is 0 without setting the last error.
  if (lpReturnedString == nullptr || nSize == 0) return 0;
  // Only the trailing blanks of the default go.
  std::u16string fallback = lpDefault == nullptr ? u"" : std::u16string(lpDefault);
  while (!fallback.empty() && (fallback.back() == u' ' || fallback.back() == u'\t')) fallback.pop_back();
  auto path = lpFileName == nullptr ? std::nullopt : win32host::MapWindowsPath(lpFileName);
  std::optional<ProfileFile> file = path ? Read(*path) : std::nullopt;
  if (!file) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // A null section or key asks for a list. Without a file, that list is empty.
    if (lpAppName == nullptr || lpKeyName == nullptr) return CopyList({}, lpReturnedString, nSize);
    return CopyValue(fallback, lpReturnedString, nSize);
  }
  SetLastError(ERROR_SUCCESS);
  // Names come in file order, and duplicate sections appear once for each header.
  if (lpAppName == nullptr) {
    std::vector<std::u16string> names;
    for (const std::u16string& line : file->lines)
      if (auto name = SectionName(line)) names.emplace_back(*name);
    return CopyList(names, lpReturnedString, nSize);
  }
  auto [first, last] = FindSection(*file, lpAppName);
  // Lists the keys of the first matching section. An absent section gives an empty list.
  if (lpKeyName == nullptr) {
    std::vector<std::u16string> keys;
    for (std::size_t i = first; first != std::u16string::npos && i < last; ++i) {
      std::u16string_view key, value;
      if (SplitEntry(file->lines[i], &key, &value)) keys.emplace_back(key);
    }
    return CopyList(keys, lpReturnedString, nSize);
  }
  for (std::size_t i = first; first != std::u16string::npos && i < last; ++i) {
    std::u16string_view key, value;
    // The first matching key in the section supplies the value.
    if (SplitEntry(file->lines[i], &key, &value) && EqualNoCase(key, lpKeyName))
      return CopyValue(Unquote(value), lpReturnedString, nSize);
  }
  // A missing key sets ERROR_FILE_NOT_FOUND and still returns the default.
  SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyValue(fallback, lpReturnedString, nSize);
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  WCHAR text[64];
  // The value is cut to 63 characters. An empty or missing value gives nDefault. Otherwise wcstol
  // reads base 10, so "12abc" gives 12 and "abc" gives 0, not the default.
  if (GetPrivateProfileStringW(lpAppName, lpKeyName, u"", text, 64, lpFileName) == 0) return static_cast<UINT>(nDefault);
  return static_cast<UINT>(wcstol(text, nullptr, 10));
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  // A null section returns 0 and leaves the buffer untouched. A missing file or section gives an
  // empty list.
  if (lpReturnedString == nullptr || nSize == 0 || lpAppName == nullptr) return 0;
  auto path = lpFileName == nullptr ? std::nullopt : win32host::MapWindowsPath(lpFileName);
  std::optional<ProfileFile> file = path ? Read(*path) : std::nullopt;
  std::vector<std::u16string> entries;
  if (file) {
    auto [first, last] = FindSection(*file, lpAppName);
    for (std::size_t i = first; first != std::u16string::npos && i < last; ++i) {
      std::u16string_view key, value;
      // Entries are rebuilt from the trimmed key and value, with any quotes kept and comment lines
      // skipped.
      if (SplitEntry(file->lines[i], &key, &value)) entries.push_back(std::u16string(key) + u"=" + std::u16string(value));
    }
  }
  return CopyList(entries, lpReturnedString, nSize);
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName) {
  // The section and file name are required. The key and string may be null, which deletes.
  if (lpAppName == nullptr || lpFileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto path = win32host::MapWindowsPath(lpFileName);
  if (!path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  std::error_code error;
  // The folder must exist, but the file itself may be absent and is then created.
  if (!std::filesystem::is_directory(path->parent_path(), error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // A missing or unreadable file starts with no lines, and such a new file is written as UTF-8.
  ProfileFile file = Read(*path).value_or(ProfileFile{});
  auto [first, last] = FindSection(file, lpAppName);
  // With a null key, first - 1 is the header line. Only the first section with that name is
  // removed.
  if (lpKeyName == nullptr) {
    // A null key removes the whole section with its header.
    if (first != std::u16string::npos) file.lines.erase(file.lines.begin() + static_cast<long>(first - 1), file.lines.begin() + static_cast<long>(last));
  } else {
    std::optional<std::size_t> found;
    for (std::size_t i = first; first != std::u16string::npos && i < last; ++i) {
      std::u16string_view key, value;
      if (SplitEntry(file.lines[i], &key, &value) && EqualNoCase(key, lpKeyName)) {
        found = i;
        break;
      }
    }
    // The key is written exactly as passed, without trimming.
    std::u16string entry = std::u16string(lpKeyName) + u"=" + (lpString == nullptr ? u"" : lpString);
    // A null string deletes the key if it is present. The section stays even when it becomes
    // empty.
    if (lpString == nullptr) {
      if (found) file.lines.erase(file.lines.begin() + static_cast<long>(*found));
    } else if (found) {
      // The replaced line loses its original spacing and quotes.
      file.lines[*found] = entry;
    } else if (first == std::u16string::npos) {
      // A new section is appended at the end of the file.
      file.lines.push_back(u"[" + std::u16string(lpAppName) + u"]");
      file.lines.push_back(entry);
    } else {
      // After the section's last entry, before the blank lines that end it.
      std::size_t at = last;
      while (at > first && Trim(file.lines[at - 1]).empty()) --at;
      // With body lines "a=1", "", "" followed by the next header, at moves back to just after
      // "a=1", so the blank lines still separate the sections.
      file.lines.insert(file.lines.begin() + static_cast<long>(at), entry);
    }
  }
  if (!Write(*path, file)) {
    // Any failure to write is reported as ERROR_ACCESS_DENIED.
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}
