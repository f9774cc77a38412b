// The resources of a component: dialog templates, string tables and the version, compiled from a
// resource script at build time into a data file kept beside the component's shared library
// ("<module>.res"). This header is the data model and its binary form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

namespace win32::resources {

struct ControlTemplate {
  std::u16string class_name;  // "Button", "Static", "Edit", "ComboBox", "msctls_trackbar32"
  int id = 0;
  std::u16string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

struct DialogTemplate {
  int id = 0;
  DWORD style = 0;
  std::u16string caption;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::vector<ControlTemplate> controls;
};

struct StringEntry {
  UINT id = 0;
  LANGID language = 0;
  std::u16string text;
};

struct VersionInfo {
  bool present = false;
  WORD file[4] = {};
  WORD product[4] = {};
};

struct ResourceBundle {
  std::vector<DialogTemplate> dialogs;
  std::vector<StringEntry> strings;
  VersionInfo version;

  const DialogTemplate* FindDialog(int id) const;
  const StringEntry* FindString(UINT id) const;
};

std::vector<std::uint8_t> Serialize(const ResourceBundle& bundle);
// Nothing (with `error` set) for a file that is not a complete resource file of this version.
std::optional<ResourceBundle> Deserialize(const std::vector<std::uint8_t>& bytes, std::string* error);
std::optional<ResourceBundle> LoadBundle(const std::filesystem::path& path, std::string* error);
// The resource file of a module: the module's path with the extension ".res".
std::filesystem::path BundlePathFor(const std::filesystem::path& module_path);

}  // namespace win32::resources
