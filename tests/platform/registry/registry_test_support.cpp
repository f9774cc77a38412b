/*
 * Gives the registry tests a scratch folder that is deleted with its contents, raw whole-file
 * reads and writes, the byte form of UTF-16 text, and a way to run this same binary again as a
 * child in a named role. RunChildRole builds the child's environment from the current one, with
 * the caller's variables plus the role and folder variables taking precedence. It then spawns the
 * program found through /proc/self/exe. WaitForChild waits on a pidfd with a two-minute limit,
 * kills a child that runs past it, and reaps the child to report how it ended.
 */
#include "tests/platform/registry/registry_test_support.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace registry_test {

namespace {

// Two minutes, after which a child that is still running is killed.
constexpr int kChildTimeoutMilliseconds = 120'000;

// Waits for the child without polling: a pidfd becomes readable when the child ends.
ChildExit WaitForChild(pid_t pid) {
  // If pidfd_open fails, the poll and its time-out are skipped, and waitpid below waits with no
  // limit.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int polled;
    do {
      // A signal that interrupts the poll (EINTR) restarts it with the full time-out.
      polled = ::poll(&ready, 1, kChildTimeoutMilliseconds);
    } while (polled < 0 && errno == EINTR);
    ::close(pidfd);
    // A poll result of 0 means time ran out; the child is killed, and waitpid then reaps it as
    // ended by a signal.
    if (polled == 0) ::kill(pid, SIGKILL);
  }
  int status = 0;
  // Retries only on EINTR, so the child is always reaped before its status is read.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports exited false with status -1.
  if (!WIFEXITED(status)) return {};
  return {true, WEXITSTATUS(status)};
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ksim-registry-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern then names the new folder.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file in binary; a file that cannot be opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> WideStringBytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  for (char16_t c : text) {
    // Low byte first, so u"A" gives 0x41 0x00, followed at the end by two zero bytes as the
    // terminator.
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

ChildExit RunChildRole(std::string_view role, const std::filesystem::path& folder,
                       const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> variables = environment;
  variables[kChildRoleVariable] = std::string(role);
  variables[kChildFolderVariable] = folder.string();
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Drops inherited entries whose name is set in variables, so the child sees each such variable
    // once, with the new value.
    if (!variables.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // envp points into the strings owned by entries, which stay alive until posix_spawn returns.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  // A failed spawn returns the default ChildExit, with exited false and status -1.
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {};
  return WaitForChild(pid);
}

}  // namespace registry_test
