// The machine as a service: boots the simulated machine with the cards asked for, loads the
// driver through Plug and Play, runs the paced clock, and serves the kernel-streaming door on a
// local socket to applications in other processes. SIGINT or SIGTERM stops it cleanly: every
// application's handles closed (streams stopped, pins closed), the cards removed, the registry
// saved, and the pool ledger printed.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/registry/registry_store.h"
#include "platform/ks/door/door_service.h"
#include "platform/ks/door/handle_table.h"
#include "tools/machine/service_socket.h"

namespace {

struct Options {
  std::vector<int> cards = {4};
  double rate = 1.0;
  std::filesystem::path socket = machine_service::DefaultSocketPath();
  std::filesystem::path state;  // empty: a private temporary folder
  bool virtual_camera = false;  // switch the virtual camera on before the cards start
};

bool ParseCards(const std::string& text, std::vector<int>* cards) {
  cards->clear();
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item != "4" && item != "8") return false;
    cards->push_back(item == "4" ? 4 : 8);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !cards->empty() && cards->size() <= 8;
}

// Empty on success, else the complaint.
std::string Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--cards" && has_value) {
      if (!ParseCards(argv[++i], &options.cards)) return "--cards takes a list of 4 and 8, e.g. 4,8";
    } else if (arg == "--rate" && has_value) {
      char* end = nullptr;
      options.rate = std::strtod(argv[++i], &end);
      if (*end != '\0' || !std::isfinite(options.rate) || options.rate <= 0) return "--rate takes a positive number";
    } else if (arg == "--socket" && has_value) {
      options.socket = argv[++i];
    } else if (arg == "--state" && has_value) {
      options.state = argv[++i];
    } else if (arg == "--virtual-camera") {
      options.virtual_camera = true;
    } else {
      return arg == "--help" ? "" : "unknown or incomplete argument '" + arg + "'";
    }
  }
  return "";
}

std::mutex g_log_mutex;
void Log(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_log_mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int SignalDescriptor() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Blocked before any thread starts, so every thread inherits it and only the descriptor sees them.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &stops, SFD_CLOEXEC);
}

// Accepts applications until a stop signal arrives.
void Serve(int listener, int signals, ksim::ks::door::DoorService& service) {
  pollfd watched[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
  for (;;) {
    if (poll(watched, 2, -1) < 0) continue;  // EINTR
    if (watched[1].revents != 0) {
      signalfd_siginfo info{};
      if (read(signals, &info, sizeof info) == sizeof info) {
        Log("machine: " + std::string(info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM") + " received; stopping");
      }
      return;
    }
    if (watched[0].revents != 0) {
      int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) service.Accept(connection);
    }
  }
}

host::MachineHostOptions HostOptions(const Options& options) {
  host::MachineHostOptions host = host::MachineHostOptionsForCards(options.cards);
  host.clock_mode = sim::ClockMode::kPaced;
  host.rate = options.rate;
  host.state_dir = options.state;
  if (options.virtual_camera) host.settings = {{"CustomVirtualCaptureDeviceProperty", 1}};
  return host;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string complaint = Parse(argc, argv, options);
  if (!complaint.empty() || (argc > 1 && std::string(argv[1]) == "--help")) {
    if (!complaint.empty()) std::fprintf(stderr, "machine: %s\n", complaint.c_str());
    std::fprintf(stderr, "usage: machine [--cards 4,8] [--rate R] [--socket PATH] [--state DIR] [--virtual-camera]\n");
    return complaint.empty() ? 0 : 2;
  }
  machine_service::Listener listener;
  if (std::string problem = listener.Open(options.socket); !problem.empty()) {
    std::fprintf(stderr, "machine: %s\n", problem.c_str());
    return 1;
  }
  int signals = SignalDescriptor();

  auto system = std::make_unique<host::MachineHost>(HostOptions(options));
  if (!NT_SUCCESS(system->status())) {
    std::fprintf(stderr, "machine: the cards could not be started: status 0x%08X\n",
                 static_cast<unsigned>(system->status()));
    system.reset();
    return 1;
  }
  {
    ksim::ks::door::DoorService service(options.rate, Log);
    Log("machine: " + std::to_string(system->cards().card_count()) + " card(s) started, paced clock at rate " +
        std::to_string(options.rate) + "; serving on " + options.socket.string());
    Serve(listener.fd(), signals, service);
    service.Stop();  // every application's handles closed: streams stopped, pins closed
  }
  Log("machine: handles still open: " + std::to_string(ksim::ks::door::OpenHandleCount()));
  std::string registry = ksim::RegistryStore::Current() != nullptr ? ksim::RegistryStore::Current()->folder().string() : "";
  if (auto store = ksim::RegistryStore::Current()) store->Flush();
  system.reset();  // cards removed, the driver unloaded, the registry closed
  Log("machine: cards removed; registry saved in " + registry);
  std::string ledger = ksim::OutstandingResourcesReport();
  Log("machine: pool ledger: " + (ledger.empty() ? std::string("empty") : "\n" + ledger));
  close(signals);
  return ledger.empty() ? 0 : 1;
}
