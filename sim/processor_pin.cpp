/*
 * Wraps the Linux affinity calls for the calling thread; the saved set is the raw bytes of a
 * cpu_set_t, so RestoreProcessors ignores a copy of any other size.
 */
#include "sim/processor_pin.h"

#include <sched.h>

#include <cstring>

namespace sim {

int CurrentProcessor() { return sched_getcpu(); }

std::vector<std::uint8_t> PinToProcessor(int processor) {
  cpu_set_t previous;
  // A processor out of range or a failed query returns empty before anything changes.
  if (processor < 0 || processor >= CPU_SETSIZE || sched_getaffinity(0, sizeof previous, &previous) != 0) return {};
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  if (sched_setaffinity(0, sizeof one, &one) != 0) return {};
  std::vector<std::uint8_t> saved(sizeof previous);
  std::memcpy(saved.data(), &previous, sizeof previous);
  return saved;
}

void RestoreProcessors(const std::vector<std::uint8_t>& saved) {
  if (saved.size() != sizeof(cpu_set_t)) return;
  cpu_set_t previous;
  std::memcpy(&previous, saved.data(), sizeof previous);
  sched_setaffinity(0, sizeof previous, &previous);
}

}  // namespace sim
