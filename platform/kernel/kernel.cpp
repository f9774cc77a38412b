#include "platform/kernel/kernel.h"

#include <sstream>

#include "platform/kernel/dpc.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/io.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/thread.h"

namespace ksim {

Kernel::Kernel(sim::Machine& machine) : machine_(machine) { StartDpcDelivery(); }

Kernel::~Kernel() { StopDpcDelivery(); }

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
