#pragma once

// What the card's components share. Components are called with the card's lock held and never
// lock anything themselves; the counters are atomics so a test can read them from a clock wait
// predicate without taking the card's lock.

#include <array>
#include <atomic>
#include <cstdint>

#include "sim/pci_bus.h"
#include "sim/physical_memory.h"
#include "sim/tw5864/model/access_log.h"
#include "sim/tw5864/model/board_config.h"
#include "sim/tw5864/model/device_events.h"
#include "sim/tw5864/model/diagnostics.h"
#include "sim/tw5864/model/faults.h"
#include "sim/tw5864/model/interrupts.h"
#include "sim/tw5864/model/register_file.h"
#include "sim/tw5864/model/source_bank.h"

namespace sim::tw5864 {

using Counter = std::atomic<std::uint64_t>;

struct CardCounters {
  Counter ticks{0};
  std::array<Counter, 16> preview_frames{};
  Counter preview_overflows{0};
  std::array<Counter, 16> input_frames{};          // captured into the encoder input ring
  std::array<Counter, 16> input_frames_dropped{};  // ring full
  Counter encodes_started{0};
  Counter encodes_completed{0};
  std::array<Counter, 8> audio_blocks{};
  Counter indirect_commands{0};
  Counter serial_transfers{0};
  Counter microcontroller_writes{0};
  Counter watchdog_kicks{0};
  Counter board_resets{0};
  Counter memory_writes{0};
};

struct CardContext {
  const BoardConfig& config;
  RegisterFile& registers;
  Interrupts& interrupts;
  AccessLog& log;
  Diagnostics& diagnostics;
  Faults& faults;
  PhysicalMemory& memory;
  DeviceEvents& events;
  SourceBank& sources;
  CardCounters& counters;
  const PciFunction& function;

  SimTime Now() const { return events.clock().Now(); }
  // The card has gone (surprise removal or the all-ones fault): no DMA, no completions.
  bool gone() const { return faults.reads_all_ones || !function.present(); }

  // DMA into host memory; a missing address is the driver's mistake, logged and skipped.
  bool Dma(std::uint64_t address, const void* data, std::size_t length, const char* what) {
    if (gone()) return false;
    if (address == 0) {
      diagnostics.Misprogrammed("%s: DMA address never programmed", what);
      return false;
    }
    if (!memory.DmaWrite(address, data, length)) {
      diagnostics.Misprogrammed("%s: DMA to 0x%llX (%zu bytes) outside host memory", what,
                                static_cast<unsigned long long>(address), length);
      return false;
    }
    return true;
  }
};

}  // namespace sim::tw5864
