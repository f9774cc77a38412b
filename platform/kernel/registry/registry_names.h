// Key paths and value names as the registry compares them: case-insensitively, by upper case.
#pragma once

#include <string>
#include <string_view>

namespace ksim {

// The upper-case form the registry compares with. Covers ASCII, Latin-1, Latin Extended-A, Greek,
// Cyrillic and the full-width Latin letters; other characters compare as they are.
char16_t UpcaseRegistryChar(char16_t c);
std::u16string FoldRegistryName(std::u16string_view name);
bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);

// An absolute key path: "\REGISTRY" followed by any number of "\component", none of them empty.
bool IsValidKeyPath(std::u16string_view path);
// The path without its last component; empty for "\REGISTRY".
std::u16string_view ParentKeyPath(std::u16string_view path);
// The last component.
std::u16string_view LastKeyComponent(std::u16string_view path);

}  // namespace ksim
