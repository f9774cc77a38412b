// The kernel of a running machine: starts the services that run on threads of their own (DPC
// delivery) and reports what a driver left behind.
#pragma once

#include <string>

#include "sim/machine.h"

namespace ksim {

class Kernel {
 public:
  explicit Kernel(sim::Machine& machine);
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  sim::Machine& machine() { return machine_; }

 private:
  sim::Machine& machine_;
};

// Everything a driver still holds: pool by tag, contiguous blocks, I/O mappings, DMA adapters,
// connected interrupts, system threads. Empty when nothing is left.
std::string OutstandingResourcesReport();

}  // namespace ksim
