// The capture tool. Until the driver streams, it boots the default simulated machine (one
// four-input card with test patterns and tones), loads the driver through Plug and Play, lists
// the capture filters it publishes and the formats their pins offer, as a capture application
// sees them through the user-mode door, lets the machine run, and reports what happened.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "tools/capture/published_filters.h"

namespace {

struct Options {
  double seconds = 10.0;
  bool as_fast_as_possible = true;
  double rate = 1.0;
};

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
    } else {
      if (arg != "--help") std::fprintf(stderr, "capture: unknown argument '%s'\n", arg.c_str());
      return false;
    }
  }
  return true;
}

void PrintFilters() {
  for (const PublishedFilter& filter : ListPublishedFilters()) {
    std::printf("  %s capture filter %s\n", filter.kind.c_str(), filter.reference.c_str());
    std::string line = "    ";
    for (std::size_t i = 0; i < filter.formats.size(); ++i) {
      line += filter.formats[i] + (i + 1 < filter.formats.size() ? ", " : "");
    }
    std::printf("%s\n", line.c_str());
  }
}

// Lets machine time pass in one-second steps, showing progress.
void Run(sim::Machine& machine, double seconds) {
  sim::SimTime end = machine.clock().Now() + static_cast<sim::SimTime>(seconds * sim::kTicksPerSecond);
  while (machine.clock().Now() < end) {
    sim::SimTime step = std::min<sim::SimTime>(sim::kTicksPerSecond, end - machine.clock().Now());
    LARGE_INTEGER interval;
    interval.QuadPart = -step;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
    std::printf("\r  machine time %6.1f s", static_cast<double>(machine.clock().Now()) / sim::kTicksPerSecond);
    std::fflush(stdout);
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: capture [--seconds S] [--rate R|max]\n");
    return 2;
  }
  host::MachineHostOptions host_options;
  host_options.clock_mode = options.as_fast_as_possible ? sim::ClockMode::kVirtual : sim::ClockMode::kPaced;
  host_options.rate = options.rate;
  auto real_start = std::chrono::steady_clock::now();
  int exit_code = 0;
  {
    host::MachineHost system(host_options);
    std::printf("machine booted (%s clock), driver loaded, %zu card(s) started: status 0x%08X\n",
                options.as_fast_as_possible ? "virtual" : "paced", system.cards().card_count(),
                static_cast<unsigned>(system.status()));
    if (!NT_SUCCESS(system.status())) exit_code = 1;
    std::printf("published filters:\n");
    PrintFilters();
    Run(system.machine(), options.seconds);
    sim::tw5864::Card& card = system.cards().card(0);
    std::printf("card 0: watchdog %s, %zu board reset(s), %llu misprogrammed access(es)\n",
                card.WatchdogArmed() ? "armed and fed" : "not armed", card.BoardResets().size(),
                static_cast<unsigned long long>(card.misprogramming_count()));
    double machine_seconds = static_cast<double>(system.machine().clock().Now()) / sim::kTicksPerSecond;
    double real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
    std::printf("summary: %.2f s of machine time in %.2f s of real time\n", machine_seconds, real_seconds);
    if (!card.BoardResets().empty()) exit_code = 1;
  }
  std::string left = ksim::OutstandingResourcesReport();
  std::printf("after stop and removal, outstanding: %s", left.empty() ? "nothing\n" : left.c_str());
  return left.empty() ? exit_code : 1;
}
