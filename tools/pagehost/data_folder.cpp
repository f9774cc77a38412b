/*
 * Keeps the page's file dialogs inside one host folder. The constructor creates the folder and
 * points drives C: and D: at it. Choose turns a name typed in the browser into a "D:\" path, but
 * only after refusing names that could leave the folder. FileNames lists what a dialog may offer,
 * using the same Choose test.
 */
#include "tools/pagehost/data_folder.h"

#include <algorithm>

#include "platform/win32/text/utf.h"
#include "platform/win32/win32host.h"

namespace pagehost {

namespace {

// Choose rules out the empty name first, so front() always has a character here. Any colon counts,
// so "C:x" and "a:b" are both refused.
bool IsAbsoluteOrDrive(std::u16string_view name) {
  return name.front() == u'\\' || name.front() == u'/' || name.find(u':') != std::u16string_view::npos;
}

// Checks each component between slashes of either kind: "a/../b" and "a\.." climb, while "..b" and
// "a.." do not.
bool Climbs(std::u16string_view name) {
  while (!name.empty()) {
    std::size_t end = name.find_first_of(u"\\/");
    if (name.substr(0, end) == u"..") return true;
    name = end == std::u16string_view::npos ? std::u16string_view() : name.substr(end + 1);
  }
  return false;
}

bool HasControlCharacters(std::u16string_view name) {
  return std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 0x20; });
}

}  // namespace

// The folder is created first because canonical fails on a path that does not exist.
DataFolder::DataFolder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Canonical, so that the drive mapping compares resolved paths with the folder itself.
  folder_ = std::filesystem::canonical(folder);
  win32host::SetDriveFolder(u'C', folder_);
  win32host::SetDriveFolder(u'D', folder_);
}

DataFolder::~DataFolder() { win32host::ClearDriveFolders(); }

std::vector<std::u16string> DataFolder::FileNames() const {
  std::vector<std::u16string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    // A link is listed only when it stays inside (the same test as opening it).
    std::u16string name = win32::text::FromUtf8(entry.path().filename().string());
    if (entry.is_regular_file(error) && Choose(name, true)) names.push_back(std::move(name));
  }
  // Sorting is by UTF-16 code unit, so "B.BIN" comes before "a.bin".
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::u16string> DataFolder::Choose(std::u16string_view name, bool must_exist) const {
  if (name.empty() || IsAbsoluteOrDrive(name) || Climbs(name) || HasControlCharacters(name)) return std::nullopt;
  std::u16string windows_path = u"D:\\" + std::u16string(name);
  std::optional<std::filesystem::path> file = win32host::MapWindowsPath(windows_path);
  if (!file) return std::nullopt;
  std::error_code error;
  if (std::filesystem::is_directory(*file, error)) return std::nullopt;
  if (must_exist && !std::filesystem::is_regular_file(*file, error)) return std::nullopt;
  return windows_path;
}

std::u16string WindowsFileName(std::u16string_view windows_path) {
  std::size_t slash = windows_path.find_last_of(u"\\/:");
  return std::u16string(slash == std::u16string_view::npos ? windows_path : windows_path.substr(slash + 1));
}

}  // namespace pagehost
