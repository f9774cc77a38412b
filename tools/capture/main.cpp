// The capture tool: boots the default simulated machine (one four-input card with test patterns
// and tones), loads the driver through Plug and Play, lists the capture filters it publishes and
// the formats their pins offer, then captures every input through the user-mode door as a capture
// application would and writes what it received to files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "platform/ks/user/ks_user.h"
#include "tools/capture/capture_job.h"
#include "tools/capture/published_filters.h"

namespace {

struct Options {
  double seconds = 10.0;
  bool as_fast_as_possible = true;
  double rate = 1.0;
  std::string out = "capture-out";
  std::string machine;  // socket of a machine service; empty: boot a machine of our own
  capture::JobOptions job;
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
    } else if (arg == "--out" && i + 1 < argc) {
      options.out = argv[++i];
    } else if (arg == "--audio-rate" && i + 1 < argc) {
      options.job.audio_rate = static_cast<unsigned>(std::atoi(argv[++i]));
      if (options.job.audio_rate != 8000 && options.job.audio_rate != 16000) return false;
    } else if (arg == "--no-preview") {
      options.job.preview = false;
    } else if (arg == "--no-h264") {
      options.job.main_stream = options.job.sub_stream = false;
    } else if (arg == "--machine" && i + 1 < argc) {
      options.machine = argv[++i];
    } else if (arg == "--no-audio") {
      options.job.audio = false;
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

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: capture [--seconds S] [--rate R|max] [--out DIR] [--audio-rate 16000|8000]\n"
                 "               [--no-preview] [--no-h264] [--no-audio] [--machine SOCKET]\n");
    return 2;
  }
  if (!options.machine.empty()) return ListServiceFilters(options.machine);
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
    std::printf("capturing %.1f s of machine time:\n", options.seconds);
    options.job.seconds = options.seconds;
    options.job.out = options.out;
    if (capture::RunCaptureJob(system.machine(), options.job) != 0) exit_code = 1;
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
