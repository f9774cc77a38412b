#include "sim/machine.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace sim {

namespace {
std::atomic<Machine*> g_machine{nullptr};
constexpr std::int64_t kUnixEpochIn1601Ticks = 116444736000000000LL;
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
  if (config_.boot_system_time == 0) config_.boot_system_time = HostSystemTime();
  if (config_.state_dir.empty()) {
    char pattern[] = "/tmp/capdrv-machine-XXXXXX";
    const char* dir = mkdtemp(pattern);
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
  clock_ = std::make_unique<Clock>(config_.clock_mode, config_.rate);
  SetCurrentClock(clock_.get());
  memory_ = std::make_unique<PhysicalMemory>();
  pci_ = std::make_unique<PciBus>();
  g_machine.store(this);
}

Machine::~Machine() {
  g_machine.store(nullptr);
  pci_.reset();
  memory_.reset();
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
