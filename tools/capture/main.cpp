// The capture tool: boots a simulated machine (by default one four-input card with test
// patterns and tones), loads the driver through Plug and Play, lists the capture filters it
// publishes and the formats their pins offer, then captures the chosen inputs through the
// user-mode door as a capture application would and writes files that ordinary players open.
// With --machine it boots nothing and captures from a machine service the same way.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/wdm.h"
#include "platform/ks/user/ks_user.h"
#include "tools/capture/capture_job.h"
#include "tools/capture/input_filters.h"
#include "tools/capture/pin_stream.h"
#include "tools/capture/published_filters.h"
#include "tools/capture/tool_options.h"

namespace {

// Set from the signal handler and polled by RunCaptureJob, so Ctrl+C or SIGTERM ends the capture
// and the reports below still print.
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted = true; }

void PrintFilters() {
  for (const PublishedFilter& filter : ListPublishedFilters()) {
    std::printf("  %s capture filter %s\n", filter.kind.c_str(), filter.reference.c_str());
    std::string line = "    ";
    for (std::size_t i = 0; i < filter.formats.size(); ++i) {
      // The separator goes only between formats, so three formats read "a, b, c" with no trailing
      // comma.
      line += filter.formats[i] + (i + 1 < filter.formats.size() ? ", " : "");
    }
    std::printf("%s\n", line.c_str());
  }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Everything before the capture: one line and exit code 2 on a mistake, as in-process.
int CheckBeforeCapture(const capture::ToolOptions& options, std::size_t inputs) {
  // Input numbers are checked against the count only when the user named some, and the folder is
  // checked only if they passed, so just the first problem is printed.
  std::string problem = options.inputs ? capture::CheckInputs(*options.inputs, static_cast<int>(inputs)) : "";
  if (problem.empty()) problem = capture::CheckOutputFolder(options.out);
  if (problem.empty()) return 0;
  std::fprintf(stderr, "capture: %s\n", problem.c_str());
  return 2;
}

// Captures from a machine service: its cards and its clock; the pool ledger is the service's own,
// printed when it stops.
int CaptureFromService(const capture::ToolOptions& options) {
  // A service that cannot be reached gives exit code 1, unlike option mistakes, which give 2.
  if (DWORD error = ksuser::UseMachine(options.machine); error != ERROR_SUCCESS) {
    std::fprintf(stderr, "capture: cannot reach the machine service at %s (error %lu)\n", options.machine.c_str(),
                 static_cast<unsigned long>(error));
    return 1;
  }
  // A service that reports no rate is taken to run at rate 1, and the extrapolating clock below
  // uses the same rate.
  const double rate = ksuser::MachineServiceRate().value_or(1.0);
  std::printf("machine service at %s (paced clock at rate %g); published filters:\n", options.machine.c_str(), rate);
  PrintFilters();
  if (options.list_only) return 0;
  // The checks come after the listing, so --list works even with bad capture options; the input
  // count is the number of hardware video input filters.
  if (int mistake = CheckBeforeCapture(options, capture::InputFilters(KSCATEGORY_VIDEO).size())) return mistake;

  auto real_start = std::chrono::steady_clock::now();
  HANDLE clock = nullptr;
  ksuser::CreateClock(&clock);
  // The time source reads this handle at every Read, so the handle is closed only after
  // RunCaptureJob has finished.
  std::unique_ptr<tools::ServiceMachineClock> time = tools::ServiceMachineClock::Create(clock, rate);
  if (time == nullptr) {
    std::fprintf(stderr, "capture: the service's clock cannot be read\n");
    ksuser::CloseHandle(clock);
    return 1;
  }
  // The report below subtracts this start, so it gives the machine seconds the capture took, not
  // the service's absolute clock.
  const std::int64_t start = time->Now();
  std::printf("capturing %.1f s of machine time into %s:\n", options.seconds, options.out.c_str());
  int exit_code = capture::RunCaptureJob(*time, options, g_interrupted);
  std::printf("%.2f s of machine time in %.2f s of real time\n",
              static_cast<double>(time->Now() - start) / sim::kTicksPerSecond, SecondsSince(real_start));
  ksuser::CloseHandle(clock);
  return exit_code;
}

host::MachineHostOptions HostOptions(const capture::ToolOptions& options) {
  host::MachineHostOptions host = host::MachineHostOptionsForCards(options.cards);
  // The virtual_clock option selects the virtual clock; otherwise the machine runs paced at
  // options.rate.
  host.clock_mode = options.virtual_clock ? sim::ClockMode::kVirtual : sim::ClockMode::kPaced;
  host.rate = options.rate;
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
  // Handlers are installed before booting, so an interrupt during a long capture stops the job
  // instead of ending the process.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // With a service address, nothing is booted in this process.
  if (!options.machine.empty()) return CaptureFromService(options);
  // Listing alone needs no output folder.
  if (!options.list_only) {
    problem = capture::CheckOutputFolder(options.out);
    if (!problem.empty()) {
      std::fprintf(stderr, "capture: %s\n", problem.c_str());
      return 2;
    }
  }

  auto real_start = std::chrono::steady_clock::now();
  int exit_code = 0;
  {
    // The host lives only in this block, so it is gone before the outstanding-resources report is
    // taken.
    host::MachineHost system(HostOptions(options));
    std::printf("machine booted (%s clock), driver loaded, %zu card(s) started: status 0x%08X\n",
                options.virtual_clock ? "virtual" : "paced", system.cards().card_count(),
                static_cast<unsigned>(system.status()));
    // A failed boot status still lists filters and attempts the capture, but it makes the exit
    // code 1.
    if (!NT_SUCCESS(system.status())) exit_code = 1;
    std::printf("published filters:\n");
    PrintFilters();
    if (!options.list_only) {
      std::printf("capturing %.1f s of machine time into %s:\n", options.seconds, options.out.c_str());
      tools::LocalMachineClock time(system.machine());
      if (capture::RunCaptureJob(time, options, g_interrupted) != 0) exit_code = 1;
      for (std::size_t i = 0; i < system.cards().card_count(); ++i) {
        sim::tw5864::Card& card = system.cards().card(i);
        std::printf("card %zu: watchdog %s, %zu board reset(s), %llu misprogrammed access(es)\n", i,
                    card.WatchdogArmed() ? "armed and fed" : "not armed", card.BoardResets().size(),
                    static_cast<unsigned long long>(card.misprogramming_count()));
        // Any board reset on any card marks the run as failed, even if every file was written.
        if (!card.BoardResets().empty()) exit_code = 1;
      }
      double machine_seconds = static_cast<double>(system.machine().clock().Now()) / sim::kTicksPerSecond;
      std::printf("%.2f s of machine time in %.2f s of real time\n", machine_seconds, SecondsSince(real_start));
    }
  }
  // An empty report prints "nothing" with its own newline; a non-empty report is printed as it
  // stands.
  std::string left = ksim::OutstandingResourcesReport();
  std::printf("after stop and removal, outstanding: %s", left.empty() ? "nothing\n" : left.c_str());
  // Resources still outstanding after the host is gone override every other result with exit code
  // 1.
  return left.empty() ? exit_code : 1;
}
