// Windows paths on this machine: each drive letter may stand for a folder, and a path reaches
// only files inside its drive's folder.
#include <map>
#include <mutex>

#include "platform/win32/text/utf.h"
#include "platform/win32/win32host.h"

namespace {

struct Drives {
  std::mutex mutex;
  std::map<char16_t, std::filesystem::path> folders;
};

Drives& TheDrives() {
  static Drives drives;
  return drives;
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

namespace win32host {

void SetDriveFolder(char16_t drive, const std::filesystem::path& folder) {
  std::lock_guard lock(TheDrives().mutex);
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
  TheDrives().folders[Upper(drive)] = error ? folder : canonical;
}

void ClearDriveFolders() {
  std::lock_guard lock(TheDrives().mutex);
  TheDrives().folders.clear();
}

std::optional<std::filesystem::path> MapWindowsPath(std::u16string_view windows_path) {
  // Only "X:\..." (or "X:/...") is a path here: relative and UNC paths reach nothing.
  if (windows_path.size() < 3 || windows_path[1] != u':' || (windows_path[2] != u'\\' && windows_path[2] != u'/'))
    return std::nullopt;
  if (windows_path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  std::filesystem::path folder;
  {
    std::lock_guard lock(TheDrives().mutex);
    auto it = TheDrives().folders.find(Upper(windows_path[0]));
    if (it == TheDrives().folders.end()) return std::nullopt;
    folder = it->second;
  }
  std::filesystem::path path = folder;
  std::u16string_view rest = windows_path.substr(3);
  while (!rest.empty()) {
    std::size_t end = rest.find_first_of(u"\\/");
    std::u16string_view part = rest.substr(0, end);
    rest = end == std::u16string_view::npos ? std::u16string_view() : rest.substr(end + 1);
    if (part.empty() || part == u".") continue;
    if (part == u"..") return std::nullopt;  // no climbing, not even back into the folder
    if (part.find(u':') != std::u16string_view::npos) return std::nullopt;  // no streams or drive tricks
    path /= win32::text::ToUtf8(part);
  }
  // Links may not lead out of the folder: resolve what exists and compare.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  auto [folder_end, unused] = std::mismatch(folder.begin(), folder.end(), resolved.begin(), resolved.end());
  if (folder_end != folder.end()) return std::nullopt;
  return resolved;
}

}  // namespace win32host
