// The page host: loads a component through COM as a property-page frame does, attaches its page
// to a capture filter of the machine (an embedded machine, or a running machine service), and
// shows the live page in a browser on this machine, at an address with a random token.
// SIGINT or SIGTERM closes the page and unloads the component.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include <windows.h>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/win32/text/utf.h"
#include "sim/machine.h"
#include "tools/pagehost/assets.h"
#include "tools/pagehost/capture_filter.h"
#include "tools/pagehost/commands.h"
#include "tools/pagehost/data_folder.h"
#include "tools/pagehost/dialog_json.h"
#include "tools/pagehost/filter_object.h"
#include "tools/pagehost/host_options.h"
#include "tools/pagehost/page_session.h"
#include "tools/pagehost/request_guard.h"
#include "tools/pagehost/web_server.h"

namespace {

using pagehost::HostOptions;

// The machine the page talks to: the clock (for the page's timers) and the registry (for the
// component's registration) are always this process's own.
class Machine {
 public:
  // Without a service socket, an embedded MachineHost runs the paced clock. With a socket, this
  // process still builds its own machine and kernel for the clock and the registry, and joins the
  // clock under the name "pagehost" until destruction.
  explicit Machine(const HostOptions& options) {
    if (options.machine.empty()) {
      host::MachineHostOptions host;
      host.clock_mode = sim::ClockMode::kPaced;
      host.rate = options.rate;
      embedded_.emplace(host);
      return;
    }
    sim::MachineConfig config;
    config.clock_mode = sim::ClockMode::kPaced;
    config.rate = options.rate;
    local_ = std::make_unique<sim::Machine>(config);
    kernel_ = std::make_unique<ksim::Kernel>(*local_);
    local_->clock().Join("pagehost");
  }
  // Leaves the clock before the members are destroyed. kernel_ is declared after local_, so it
  // goes before the machine it was built on.
  ~Machine() {
    if (local_) local_->clock().Leave();
  }
  // Only the embedded host has a start status to report; the local machine counts as started.
  NTSTATUS status() const { return embedded_ ? embedded_->status() : STATUS_SUCCESS; }

 private:
  std::optional<host::MachineHost> embedded_;
  std::unique_ptr<sim::Machine> local_;
  std::unique_ptr<ksim::Kernel> kernel_;
};

// The component loaded and registered, as an installer would leave it; undone in reverse.
class Component {
 public:
  explicit Component(const std::string& path) {
    module_ = LoadLibraryW(win32::text::FromUtf8(path).c_str());
    if (module_ == nullptr) return;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllRegisterServer"));
    // A module without DllRegisterServer counts as failed with E_NOINTERFACE. registered_ stays
    // E_FAIL when loading failed.
    registered_ = entry != nullptr ? entry() : E_NOINTERFACE;
  }
  ~Component() {
    // Frees unused COM libraries, unregisters only after a successful registration, and unloads
    // the module last, in reverse of construction.
    if (module_ == nullptr) return;
    CoFreeUnusedLibraries();
    if (SUCCEEDED(registered_))
      if (auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module_, "DllUnregisterServer"))) entry();
    FreeLibrary(module_);
  }
  bool loaded() const { return module_ != nullptr; }
  HRESULT registered() const { return registered_; }

 private:
  HMODULE module_ = nullptr;
  HRESULT registered_ = E_FAIL;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "pagehost: %s\n", message.c_str());
  return 1;
}

std::string Hex(long value) {
  char text[16];
  // Masks to 32 bits so a negative value prints in its unsigned form: -1 gives 0xFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value) & 0xFFFFFFFFul);
  return text;
}

int Serve(const HostOptions& options, const sigset_t& stop_signals) {
  Machine machine(options);
  if (!NT_SUCCESS(machine.status())) return Fail("the machine did not start: " + Hex(machine.status()));
  // The data folder maps the drives before COM and the component start, and it is destroyed after
  // them.
  pagehost::DataFolder folder(options.data);
  if (CoInitialize(nullptr) != S_OK) return Fail("COM did not start");
  int result = 0;
  {
    Component component(options.component);
    if (!component.loaded()) return CoUninitialize(), Fail("cannot load the component " + options.component);
    if (FAILED(component.registered()))
      return CoUninitialize(), Fail("the component did not register: " + Hex(component.registered()));
    pagehost::CaptureFilter filter(options.filter);
    if (filter.error() != ERROR_SUCCESS)
      return CoUninitialize(), Fail("cannot open video capture filter " + std::to_string(options.filter) +
                                    " (error " + std::to_string(filter.error()) + ")");
    pagehost::FilterObject* object = nullptr;
    if (HRESULT hr = pagehost::FilterObject::Create(filter.handle(), options.handlers, &object); FAILED(hr))
      return CoUninitialize(), Fail("cannot create an interface handler: " + Hex(hr));

    // server_ref is null until the server exists and again after Close, so the session's publish
    // callback drops any message sent outside that span.
    pagehost::WebServer* server_ref = nullptr;
    pagehost::PageSession session(folder, [&server_ref](std::string message) {
      if (server_ref != nullptr) server_ref->Broadcast(std::move(message));
    });
    pagehost::WebHandlers handlers;
    // Both handlers only post tasks, so the session is used only from the loop that pumps
    // messages. A newly connected client gets the tree and any open prompt.
    handlers.opened = [&](std::uint64_t client) {
      win32host::PostTask([&, client] {
        for (std::string& message : session.StateMessages()) server_ref->Send(client, std::move(message));
      });
    };
    handlers.received = [&](std::uint64_t client, std::string text) {
      win32host::PostTask([&, client, text = std::move(text)] {
        std::optional<pagehost::Command> command = pagehost::ParseCommand(text);
        // An empty refusal means the command took effect and nothing is sent back. Otherwise only
        // the sender gets a "refused" message.
        std::string refusal = command ? session.Apply(*command) : "malformed command";
        if (!refusal.empty())
          server_ref->Send(client, "{\"type\":\"refused\",\"reason\":" +
                                       pagehost::JsonString(win32::text::FromUtf8(refusal)) + "}");
      });
    };
    pagehost::WebServer server(pagehost::PageAssets(), std::move(handlers), pagehost::NewToken());
    server_ref = &server;

    // The reference from Create is released once Open returns, whether or not the page opened.
    HRESULT hr = session.Open(options.page, static_cast<IKsObject*>(object));
    object->Release();
    std::string problem;
    if (FAILED(hr)) {
      result = Fail("the page did not open: " + Hex(hr));
    } else if (!server.Start(options.port, &problem)) {
      result = Fail("cannot listen on 127.0.0.1: " + problem);
    } else {
      std::printf("pagehost: \"%s\" on video capture filter %d; files in %s\n",
                  win32::text::ToUtf8(session.frame().title()).c_str(), options.filter, folder.path().c_str());
      std::printf("pagehost: open %s\n", server.Url().c_str());
      std::fflush(stdout);
      // The stop signals are blocked in every thread, so they arrive only here through sigwait.
      // RequestStop then wakes the loop below.
      std::thread stopper([&] {
        int signal_number = 0;
        sigwait(&stop_signals, &signal_number);
        session.RequestStop();
      });
      while (!session.stopping()) session.PumpUntil(sim::Machine::Current().clock().Now() + 500 * sim::kTicksPerMillisecond);
      stopper.join();
    }
    // Close runs on every path after the server is created, before server_ref is cleared and the
    // server is destroyed.
    session.Close();
    server_ref = nullptr;
  }
  CoUninitialize();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  std::string problem = pagehost::ParseHostOptions(argc, argv, options);
  if (!problem.empty()) {
    std::fprintf(stderr, "pagehost: %s (see pagehost --help)\n", problem.c_str());
    // Option problems exit with 2; failures at run time exit with 1.
    return 2;
  }
  if (options.help) {
    std::printf("%s", pagehost::HostUsage());
    return 0;
  }
  // Stop signals are taken by one thread, never by whatever thread they happen to hit: blocked
  // before the first thread starts (the machine service's reader), so every thread inherits it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  if (!options.machine.empty()) {
    if (unsigned long error = pagehost::UseMachineService(options.machine); error != ERROR_SUCCESS)
      return Fail("cannot reach the machine service at " + options.machine + " (error " + std::to_string(error) + ")");
  }

  int result = Serve(options, stop_signals);
  // If the kernel still counts resources after Serve, the run fails with 1 even when Serve
  // succeeded.
  std::string left = ksim::OutstandingResourcesReport();
  if (!left.empty()) {
    std::fprintf(stderr, "pagehost: left outstanding: %s", left.c_str());
    return 1;
  }
  return result;
}
