/*
 * Builds and tears down the one running machine: its boot system time, a state folder, a clock
 * made current for everything else, physical memory and the PCI bus. The constructor aborts while
 * another machine is registered; the destructor unregisters first, then destroys in reverse order.
 * HostSystemTime turns host wall time into 100 ns ticks from the 1601 epoch the offset is named
 * for.
 */
#include "sim/machine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <unistd.h>

namespace sim {

namespace {
std::atomic<Machine*> g_machine{nullptr};
constexpr std::int64_t kUnixEpochIn1601Ticks = 116444736000000000LL;
constexpr std::string_view kPrivateStatePrefix = "capdrv-machine-";

// A process that aborts (a bug check in a death test) cannot remove its private state folder;
// the next machine removes the folders whose process is gone.
void RemoveStateDirsOfDeadProcesses() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(kPrivateStatePrefix, 0) != 0) continue;
    std::string rest = name.substr(kPrivateStatePrefix.size());
    std::size_t dash = rest.find('-');
    // Names have the form prefix, process id, dash, suffix; a dash at the start means there is no
    // id to check.
    if (dash == std::string::npos || dash == 0) continue;
    pid_t pid = static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str()));
    // Signal 0 only checks the process: a folder is removed only when kill fails with ESRCH, so
    // one whose process exists, or cannot be signalled, is kept.
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), error);
  }
}
}  // namespace

std::int64_t HostSystemTime() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochIn1601Ticks + std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
}

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
  if (g_machine.load() != nullptr) {
    std::fprintf(stderr, "sim: a machine is already running\n");
    std::abort();
  }
  // Zero means boot at the host's current time.
  if (config_.boot_system_time == 0) config_.boot_system_time = HostSystemTime();
  if (config_.state_dir.empty()) {
    RemoveStateDirsOfDeadProcesses();
    std::string pattern = "/tmp/capdrv-machine-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, hence the writable buffer; it returns null
    // when the folder cannot be made.
    const char* dir = mkdtemp(pattern.data());
    if (dir == nullptr) {
      std::perror("sim: cannot create a state folder");
      std::abort();
    }
    state_dir_ = dir;
    owns_state_dir_ = true;
  } else {
    state_dir_ = config_.state_dir;
    std::filesystem::create_directories(state_dir_);
  }
  clock_ = std::make_unique<Clock>(config_.clock_mode, config_.rate, config_.one_processor);
  // The clock is made current before memory and the PCI bus exist, so CurrentClock works while
  // they are built.
  SetCurrentClock(clock_.get());
  memory_ = std::make_unique<PhysicalMemory>();
  pci_ = std::make_unique<PciBus>();
  // Registered last, so Current() aborts until construction has finished.
  g_machine.store(this);
}

Machine::~Machine() {
  g_machine.store(nullptr);
  pci_.reset();
  memory_.reset();
  // Cleared before the clock is destroyed, so CurrentClockOrNull never hands out a clock being
  // torn down.
  SetCurrentClock(nullptr);
  clock_.reset();
  if (owns_state_dir_) {
    std::error_code ignored;
    std::filesystem::remove_all(state_dir_, ignored);
  }
}

Machine& Machine::Current() {
  Machine* machine = g_machine.load();
  if (machine == nullptr) {
    std::fprintf(stderr, "sim: no machine is running\n");
    std::abort();
  }
  return *machine;
}

Machine* Machine::CurrentOrNull() { return g_machine.load(); }

}  // namespace sim
