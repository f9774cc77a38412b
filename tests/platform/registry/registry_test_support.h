// Shared pieces of the registry tests: a scratch state folder, byte helpers and child processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace registry_test {

// A fresh folder that is removed with everything in it when the object goes.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path journal() const { return path_ / "registry.journal"; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

template <typename T>
std::vector<std::uint8_t> BytesOf(const T& value) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
  return {first, first + sizeof(T)};
}
// The bytes of a wide string with its terminator, as REG_SZ stores it.
std::vector<std::uint8_t> WideStringBytes(std::u16string_view text);

// Child processes: this test binary run again in a role (see registry_child_roles.cpp).
inline constexpr const char* kChildRoleVariable = "KSIM_REGISTRY_TEST_CHILD";
inline constexpr const char* kChildFolderVariable = "KSIM_REGISTRY_TEST_FOLDER";

struct ChildExit {
  bool exited = false;  // ended by exit rather than a signal or the time-out
  int status = -1;
};

// Runs the role with the folder and extra environment; waits (with a generous time-out) for it.
ChildExit RunChildRole(std::string_view role, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment = {});

// Runs the role named by the environment, if any; returns true with `exit_code` set when it did.
bool RunChildRoleFromEnvironment(int* exit_code);

}  // namespace registry_test
