// The capture tool. Until the driver can stream, it boots the default simulated machine, runs
// its kernel for the requested machine time and reports what the machine did.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "sim/machine.h"

namespace {

struct Options {
  double seconds = 10.0;
  bool as_fast_as_possible = true;
  double rate = 1.0;
};

void Usage() {
  std::fprintf(stderr, "usage: capture [--seconds S] [--rate R|max]\n");
}

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      options.seconds = std::atof(argv[++i]);
      if (options.seconds <= 0) return false;
    } else if (arg == "--rate" && i + 1 < argc) {
      std::string value = argv[++i];
      options.as_fast_as_possible = value == "max";
      if (!options.as_fast_as_possible) {
        options.rate = std::atof(value.c_str());
        if (options.rate <= 0) return false;
      }
    } else if (arg == "--help") {
      return false;
    } else {
      std::fprintf(stderr, "capture: unknown argument '%s'\n", arg.c_str());
      return false;
    }
  }
  return true;
}

struct Heartbeat {
  KDPC dpc;
  HANDLE thread = nullptr;
  long ticks = 0;
  long dpcs = 0;
  double seconds = 0;
};

void OnHeartbeatDpc(PKDPC, PVOID context, PVOID, PVOID) { ++static_cast<Heartbeat*>(context)->dpcs; }

// A system thread that wakes every 10 ms of machine time, as the driver's service thread will.
void HeartbeatThread(PVOID context) {
  auto* heartbeat = static_cast<Heartbeat*>(context);
  LARGE_INTEGER period;
  period.QuadPart = -10 * 10000;
  long cycles = static_cast<long>(heartbeat->seconds * 100);
  for (long i = 0; i < cycles; ++i) {
    KeDelayExecutionThread(KernelMode, FALSE, &period);
    ++heartbeat->ticks;
    KeInsertQueueDpc(&heartbeat->dpc, nullptr, nullptr);
    if (i % 100 == 99) std::printf("  machine time %5.1f s\n", static_cast<double>(i + 1) / 100);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    Usage();
    return 2;
  }
  sim::MachineConfig config;
  config.clock_mode = options.as_fast_as_possible ? sim::ClockMode::kVirtual : sim::ClockMode::kPaced;
  config.rate = options.rate;
  auto real_start = std::chrono::steady_clock::now();
  sim::Machine machine(config);
  ksim::Kernel kernel(machine);
  machine.clock().Join("capture");
  std::printf("machine booted: %s clock%s\n", options.as_fast_as_possible ? "virtual" : "paced",
              options.as_fast_as_possible ? " (as fast as possible)" : "");

  Heartbeat heartbeat;
  heartbeat.seconds = options.seconds;
  KeInitializeDpc(&heartbeat.dpc, OnHeartbeatDpc, &heartbeat);
  PsCreateSystemThread(&heartbeat.thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, HeartbeatThread, &heartbeat);
  PVOID thread = nullptr;
  ObReferenceObjectByHandle(heartbeat.thread, 0, *PsThreadType, KernelMode, &thread, nullptr);
  ZwClose(heartbeat.thread);
  KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
  ObfDereferenceObject(thread);
  KeFlushQueuedDpcs();

  double machine_seconds = static_cast<double>(machine.clock().Now()) / sim::kTicksPerSecond;
  double real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
  std::printf("summary: %.2f s of machine time in %.2f s of real time; %ld thread wake-ups, %ld DPCs\n",
              machine_seconds, real_seconds, heartbeat.ticks, heartbeat.dpcs);
  std::string left = ksim::OutstandingResourcesReport();
  std::printf("outstanding: %s", left.empty() ? "nothing\n" : left.c_str());
  machine.clock().Leave();
  return left.empty() ? 0 : 1;
}
