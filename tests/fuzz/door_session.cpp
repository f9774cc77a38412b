#include "tests/fuzz/door_session.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include <unistd.h>

#include "driver/core/registry_access.h"
#include "driver/ks/reference_guid.h"
#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/section/mdl.h"
#include "platform/kernel/section/named_section.h"
#include "platform/kernel/section/shm_name.h"
#include "platform/kernel/section/zw_section.h"
#include "platform/kernel/thread.h"
#include "platform/ks/door/handle_table.h"
#include "tools/capture/pin_stream.h"

namespace door_fuzz {

namespace {

std::unique_ptr<host::MachineHost> g_host;
std::unique_ptr<Session> g_session;
bool g_remote = false;

// The card as the property tests see it: crossbar published, the audio nodes answering; and the
// virtual camera published, so its sections can be mapped, pushed and unmapped.
const std::pair<const char*, ULONG> kSettings[] = {{"CustomCrossbarEnableProperty", 1},
                                                   {"CustomAnalogAudioDirectSoundPatchProperty", 3},
                                                   {"CustomVirtualCaptureDeviceProperty", 1}};

std::vector<std::u16string> Paths(const GUID& category) {
  std::vector<std::u16string> paths;
  for (const ksuser::DeviceInterface& each : capture::CaptureFilters(category)) paths.push_back(each.path);
  return paths;
}

std::u16string VirtualPath(const GUID& category, UCHAR kind) {
  std::optional<ksuser::DeviceInterface> found = ksuser::FindDeviceInterface(category, FamilyInstanceGuid(1, GuidClass::kFilter, kind));
  if (!found) Fault("the card published no virtual capture filter");
  return found->path;
}

Bytes Negotiate(const std::u16string& filter, bool video, ULONG fourCc) {
  capture::PinStream pin;
  capture::PinStreamOptions options;
  options.filter_path = filter;
  options.video = video;
  options.choose = [video, fourCc](const KSDATARANGE& range) { return !video || range.SubFormat.Data1 == fourCc; };
  std::string error = pin.Open(options);
  if (!error.empty()) Fault("the seed format could not be negotiated: " + error);
  return pin.format();
}

}  // namespace

void Fault(const std::string& what) {
  std::fprintf(stderr, "door fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Session::UseService(const std::string& socket) {
  if (ksuser::UseMachine(socket) != ERROR_SUCCESS) return "no machine service answers at " + socket;
  g_remote = true;
  return "";
}

Session& Session::Get() {
  if (!g_session && g_remote) {
    g_session.reset(new Session());
  } else if (!g_session) {
    // Sections of this process only: parallel fuzzers and tests never meet, and a killed run's
    // sections cannot reach the next one.
    if (!ksim::SetSharedMemoryPrefix("capdrv-fuzz-" + std::to_string(::getpid()))) Fault("no section prefix");
    host::MachineHostOptions options;
    options.cards.clear();
    g_host = std::make_unique<host::MachineHost>(options);
    if (!NT_SUCCESS(g_host->status())) Fault("the driver did not load");
    ksim::DeviceNode* node = g_host->cards().PlugCard(sim::tw5864::BoardConfig::FourInput());
    if (node == nullptr) Fault("the card was not added");
    for (const auto& [name, value] : kSettings) RegistryWriteDwordA(node->pdo, name, value);
    if (g_host->cards().Start(node) != STATUS_SUCCESS) Fault("the card did not start");
    g_session.reset(new Session());
  }
  return *g_session;
}

bool Session::Started() { return g_session != nullptr; }

std::string Session::Finish() {
  if (g_session) ksuser::CloseProcessHandles();
  g_session.reset();
  if (g_remote) return "";
  g_host.reset();
  std::string left = ksim::OutstandingResourcesReport() + ksim::MappedViewReportAllProcesses() + ksim::OutstandingMdlReport();
  ksim::RemoveSharedSections();
  return left;
}

Session::Session()
    : video_(Paths(KSCATEGORY_VIDEO)),
      audio_(Paths(KSCATEGORY_AUDIO)),
      crossbar_(Paths(KSCATEGORY_CROSSBAR)),
      virtual_video_(VirtualPath(KSCATEGORY_VIDEO, kKindVirtualVideoCapture)),
      virtual_audio_(VirtualPath(KSCATEGORY_AUDIO, kKindVirtualAudioCapture)) {
  if (g_remote && crossbar_.empty()) crossbar_ = video_;  // a service's cards need not publish one
  if (video_.empty() || audio_.empty() || crossbar_.empty()) Fault("the card published too few filters");
  formats_.push_back(Negotiate(video_[0], true, 0x32315659));  // YV12
  formats_.push_back(Negotiate(video_[0], true, 0x34363248));  // H264
  formats_.push_back(Negotiate(video_[0], true, 0x34363258));  // X264
  formats_.push_back(Negotiate(audio_[0], false, 0));
  formats_.push_back(Negotiate(virtual_video_, true, 0x32315659));
  formats_.push_back(Negotiate(virtual_audio_, false, 0));
  ksuser::CloseProcessHandles();
  for (unsigned kind = 0; kind < filters_.size(); ++kind) filters_[kind] = OpenFilter(kind);
  baseline_ = Held();
  baseline_handles_ = OpenHandles();
}

std::u16string Session::FilterPath(unsigned kind, unsigned input) const {
  if (kind == kVirtualVideo) return virtual_video_;
  if (kind == kVirtualAudio) return virtual_audio_;
  const std::vector<std::u16string>& paths = kind == 0 ? video_ : kind == 1 ? audio_ : crossbar_;
  return paths[input % paths.size()];
}

HANDLE Session::OpenFilter(unsigned kind) const {
  HANDLE handle = nullptr;
  if (ksuser::OpenDevice(FilterPath(kind, 0), &handle) != ERROR_SUCCESS) Fault("a filter of input 0 did not open");
  return handle;
}

void Session::FilterClosed(HANDLE filter) {
  for (unsigned kind = 0; kind < filters_.size(); ++kind) {
    if (filters_[kind] == filter) reopen_[kind] = true;
  }
}

// Handles this process holds in the door it plays against (the service counts every process's,
// and closes a process's handles when it goes; its ledger at stop is the check there).
std::size_t Session::OpenHandles() { return g_remote ? 0 : ksim::ks::door::OpenHandleCount(); }

// Pool, mapped views and locked pages: a view the driver kept after its filter closed shows here.
std::string Session::Held() {
  if (g_remote) return "";
  return ksim::OutstandingResourcesReport() + ksim::MappedViewReportAllProcesses() + ksim::OutstandingMdlReport();
}

void Session::EndInput() {
  for (unsigned kind = 0; kind < filters_.size(); ++kind) {
    if (reopen_[kind]) filters_[kind] = OpenFilter(kind);
    reopen_[kind] = false;
  }
  std::size_t handles = OpenHandles();
  if (handles != baseline_handles_) {
    Fault("the input left " + std::to_string(handles) + " handles open where boot left " +
          std::to_string(baseline_handles_));
  }
  // A filter's close releases what the input left tied to it (a virtual camera view it mapped).
  if (Held() != baseline_) {
    for (unsigned kind = 0; kind < filters_.size(); ++kind) {
      ksuser::CloseHandle(filters_[kind]);
      filters_[kind] = OpenFilter(kind);
    }
  }
  // The leak check that may follow an input must not find a thread the input ended still on its
  // way out, nor one it started not yet running.
  if (!g_remote) ksim::SettleSystemThreads();
  std::string now = Held();
  if (now != baseline_) Fault("the driver holds more than after boot once every handle is closed:\n" + now);
}

}  // namespace door_fuzz
