#include "tests/fuzz/door_session.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "driver/core/registry_access.h"
#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "tools/capture/pin_stream.h"

namespace door_fuzz {

namespace {

std::unique_ptr<host::MachineHost> g_host;
std::unique_ptr<Session> g_session;

// The card as the property tests see it: crossbar published, the audio nodes answering.
const std::pair<const char*, ULONG> kSettings[] = {{"CustomCrossbarEnableProperty", 1},
                                                   {"CustomAnalogAudioDirectSoundPatchProperty", 3}};

std::vector<std::u16string> Paths(const GUID& category) {
  std::vector<std::u16string> paths;
  for (const ksuser::DeviceInterface& each : capture::CaptureFilters(category)) paths.push_back(each.path);
  return paths;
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

Session& Session::Get() {
  if (!g_session) {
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
  g_host.reset();
  return ksim::OutstandingResourcesReport();
}

Session::Session() : video_(Paths(KSCATEGORY_VIDEO)), audio_(Paths(KSCATEGORY_AUDIO)), crossbar_(Paths(KSCATEGORY_CROSSBAR)) {
  if (video_.empty() || audio_.empty() || crossbar_.empty()) Fault("the card published too few filters");
  formats_.push_back(Negotiate(video_[0], true, 0x32315659));  // YV12
  formats_.push_back(Negotiate(video_[0], true, 0x34363248));  // H264
  formats_.push_back(Negotiate(video_[0], true, 0x34363258));  // X264
  formats_.push_back(Negotiate(audio_[0], false, 0));
  ksuser::CloseProcessHandles();
  baseline_ = ksim::OutstandingResourcesReport();
}

std::u16string Session::FilterPath(unsigned kind, unsigned input) const {
  const std::vector<std::u16string>& paths = kind == 0 ? video_ : kind == 1 ? audio_ : crossbar_;
  return paths[input % paths.size()];
}

void Session::EndInput() {
  ksuser::CloseProcessHandles();
  std::string now = ksim::OutstandingResourcesReport();
  if (now != baseline_) Fault("the driver holds more than after boot once every handle is closed:\n" + now);
}

}  // namespace door_fuzz
