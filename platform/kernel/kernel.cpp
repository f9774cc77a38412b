/*
 * Brings a machine's kernel up and down, and adds up the resources a driver still holds. The
 * constructor opens the registry store in the machine's state directory and aborts the process if
 * it cannot, then starts DPC delivery. The destructor works in reverse: it joins system threads,
 * stops DPC delivery, then closes the registry.
 */
#include "platform/kernel/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/kernel/dpc.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/io.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry/registry_store.h"
#include "platform/kernel/thread.h"

namespace ksim {

Kernel::Kernel(sim::Machine& machine) : machine_(machine) {
  std::string error;
  if (!NT_SUCCESS(RegistryStore::Open(machine.state_dir() / "registry", {}, &error))) {
    std::fprintf(stderr, "kernel: the registry in %s cannot be opened: %s\n", machine.state_dir().c_str(),
                 error.c_str());
    std::abort();
  }
  StartDpcDelivery();
}

Kernel::~Kernel() {
  JoinSystemThreads();
  StopDpcDelivery();
  RegistryStore::Close();
}

// Each line appears only when its count is nonzero. The report is therefore empty exactly when the
// pool leak report is empty and every other count is zero.
std::string OutstandingResourcesReport() {
  std::ostringstream out;
  out << pool::LeakReport();
  if (std::size_t n = OutstandingContiguousBlocks()) out << "contiguous memory: " << n << " block(s) outstanding\n";
  if (std::size_t n = OutstandingIoMappings()) out << "I/O space: " << n << " mapping(s) outstanding\n";
  if (std::size_t n = OutstandingDmaAdapters()) out << "DMA adapters: " << n << " outstanding\n";
  if (std::size_t n = ConnectedInterruptCount()) out << "interrupts: " << n << " still connected\n";
  if (std::size_t n = LiveSystemThreads()) out << "system threads: " << n << " still running\n";
  return out.str();
}

}  // namespace ksim
