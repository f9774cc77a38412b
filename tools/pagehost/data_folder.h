// The one folder the page's file dialogs show. Drives C: and D: lead into it, so the page's
// defaults "D:\" and "C:\HDMI_EDID_R.BIN" land there; a name a person types may not leave it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagehost {

class DataFolder {
 public:
  // Creates the folder when missing and maps the drives into it.
  explicit DataFolder(const std::filesystem::path& folder);
  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  const std::filesystem::path& path() const { return folder_; }
  // The regular files in it, sorted by name.
  std::vector<std::u16string> FileNames() const;
  // The Windows path ("D:\name") of a name typed into a file dialog, or nothing when the name is
  // empty, absolute, climbs with "..", or leads out of the folder through a link. With
  // `must_exist`, the file must be there.
  std::optional<std::u16string> Choose(std::u16string_view name, bool must_exist) const;

 private:
  std::filesystem::path folder_;
};

// The file part of a Windows path ("C:\HDMI_EDID_R.BIN" gives "HDMI_EDID_R.BIN").
std::u16string WindowsFileName(std::u16string_view windows_path);

}  // namespace pagehost
