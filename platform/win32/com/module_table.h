// Loaded modules: shared libraries opened by LoadLibraryW (DllMain runs at the first load and the
// last free) and the host program itself, each with its resources.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "platform/win32/resources/resource_bundle.h"
#include "platform/win32/windows.h"

namespace win32::modules {

// The module's path, or nothing for a handle that names no loaded module.
std::optional<std::filesystem::path> PathOf(HMODULE module);
// The module's resources (loaded once from its resource file); null when it has none.
const resources::ResourceBundle* ResourcesOf(HMODULE module);

}  // namespace win32::modules
