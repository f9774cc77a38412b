// The simulated machine: clock, physical memory and PCI bus. One machine runs at a time; the
// kernel layer reaches it through sim::Machine::Current().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/clock.h"
#include "sim/pci_bus.h"
#include "sim/physical_memory.h"

namespace sim {

struct MachineConfig {
  ClockMode clock_mode = ClockMode::kVirtual;
  double rate = 1.0;  // paced mode: simulated seconds per real second
  // Wall-clock time at boot in Windows units (100 ns since 1601-01-01 UTC); 0 = the host's time.
  std::int64_t boot_system_time = 0;
  // Local time minus UTC, in minutes.
  int time_zone_bias_minutes = 0;
  // Folder for persistent state (the registry). Empty: a private temporary folder.
  std::filesystem::path state_dir;
  // Virtual clock: every thread of the machine on one processor (see sim::Clock).
  bool one_processor = false;
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine& Current();
  static Machine* CurrentOrNull();

  Clock& clock() { return *clock_; }
  PhysicalMemory& memory() { return *memory_; }
  PciBus& pci() { return *pci_; }
  const MachineConfig& config() const { return config_; }
  const std::filesystem::path& state_dir() const { return state_dir_; }

 private:
  MachineConfig config_;
  std::filesystem::path state_dir_;
  bool owns_state_dir_ = false;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<PhysicalMemory> memory_;
  std::unique_ptr<PciBus> pci_;
};

// Windows system time (100 ns since 1601) of the host now.
std::int64_t HostSystemTime();

}  // namespace sim
