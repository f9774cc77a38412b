// The capture tool: boots a simulated machine (by default one four-input card with test
// patterns and tones), loads the driver through Plug and Play, lists the capture filters it
// publishes and the formats their pins offer, then captures the chosen inputs through the
// user-mode door as a capture application would and writes files that ordinary players open.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "platform/ks/user/ks_user.h"
#include "tools/capture/capture_job.h"
#include "tools/capture/published_filters.h"
#include "tools/capture/tool_options.h"

namespace {

std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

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

// The filters of a machine service. Capturing through a service needs the service's clock on this
// side, which the capture job does not take yet.
int ListServiceFilters(const std::string& socket) {
  if (DWORD error = ksuser::UseMachine(socket); error != ERROR_SUCCESS) {
    std::fprintf(stderr, "capture: cannot reach the machine service at %s (error %lu)\n", socket.c_str(),
                 static_cast<unsigned long>(error));
    return 1;
  }
  std::printf("published filters of the machine service at %s:\n", socket.c_str());
  PrintFilters();
  std::printf("capturing through a machine service is not available yet; nothing captured\n");
  return 0;
}

host::MachineHostOptions HostOptions(const capture::ToolOptions& options) {
  host::MachineHostOptions host;
  host.clock_mode = options.virtual_clock ? sim::ClockMode::kVirtual : sim::ClockMode::kPaced;
  host.rate = options.rate;
  host.cards.clear();
  for (int inputs : options.cards) {
    host.cards.push_back(inputs == 8 ? sim::tw5864::BoardConfig::EightInput(0x17)
                                     : sim::tw5864::BoardConfig::FourInput());
  }
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  capture::ToolOptions options;
  std::string problem = capture::ParseToolOptions(argc, argv, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "capture: %s (see capture --help)\n", problem.c_str());
    return 2;
  }
  if (options.help) {
    std::printf("%s", capture::ToolUsage());
    return 0;
  }
  if (!options.machine.empty()) return ListServiceFilters(options.machine);
  if (!options.list_only) {
    problem = capture::CheckOutputFolder(options.out);
    if (!problem.empty()) {
      std::fprintf(stderr, "capture: %s\n", problem.c_str());
      return 2;
    }
  }
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  auto real_start = std::chrono::steady_clock::now();
  int exit_code = 0;
  {
    host::MachineHost system(HostOptions(options));
    std::printf("machine booted (%s clock), driver loaded, %zu card(s) started: status 0x%08X\n",
                options.virtual_clock ? "virtual" : "paced", system.cards().card_count(),
                static_cast<unsigned>(system.status()));
    if (!NT_SUCCESS(system.status())) exit_code = 1;
    std::printf("published filters:\n");
    PrintFilters();
    if (!options.list_only) {
      std::printf("capturing %.1f s of machine time into %s:\n", options.seconds, options.out.c_str());
      if (capture::RunCaptureJob(system.machine(), options, g_interrupted) != 0) exit_code = 1;
      for (std::size_t i = 0; i < system.cards().card_count(); ++i) {
        sim::tw5864::Card& card = system.cards().card(i);
        std::printf("card %zu: watchdog %s, %zu board reset(s), %llu misprogrammed access(es)\n", i,
                    card.WatchdogArmed() ? "armed and fed" : "not armed", card.BoardResets().size(),
                    static_cast<unsigned long long>(card.misprogramming_count()));
        if (!card.BoardResets().empty()) exit_code = 1;
      }
      double machine_seconds = static_cast<double>(system.machine().clock().Now()) / sim::kTicksPerSecond;
      double real_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
      std::printf("%.2f s of machine time in %.2f s of real time\n", machine_seconds, real_seconds);
    }
  }
  std::string left = ksim::OutstandingResourcesReport();
  std::printf("after stop and removal, outstanding: %s", left.empty() ? "nothing\n" : left.c_str());
  return left.empty() ? exit_code : 1;
}
