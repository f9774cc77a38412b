// The control tool: boots the machine (with a registry folder that outlives the run when asked),
// and reads or writes properties of one input's filters through the user-mode door, as a control
// application would. Settings written are saved to the card's registry key when the filters close.
// With --machine it boots nothing and works on the filters of a machine service instead.
//
// The card's custom property set is reached by the names of its shared contract ("gop",
// "CustomEncoderVideoGopProperty"); --list shows them with their directions and current values.
//
//   ctl [--machine SOCKET] [--input N] --list
//   ctl [--machine SOCKET | --state DIR] [--input N] [--secondary]
//       --get NAME | --set NAME=VALUE | --support NAME | --dump
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "tools/capture/pin_stream.h"
#include "tools/ctl/custom_values.h"
#include "tools/ctl/json_text.h"
#include "tools/ctl/property_names.h"

namespace {

struct Action {
  enum Kind { kGet, kSet, kSupport } kind;
  ctl::PropertyName property;
  long long value = 0;
  // A property of the custom set instead, with the value buffer a set sends; or the whole OSD text.
  const ctl::CustomInfo* custom = nullptr;
  std::vector<std::uint8_t> data;
  bool whole_osd_text = false;
};

struct Options {
  bool list = false;
  bool dump = false;
  bool secondary = false;
  int input = 0;
  std::string state_dir;
  std::string machine;  // socket of a machine service; empty: a machine of the tool's own
  std::vector<Action> actions;
};

// Bad input or a refused request: one line, and the machine is torn down before the exit.
struct Failure {
  std::string message;
};
[[noreturn]] void Fail(const std::string& message) { throw Failure{message}; }

long long ParseNumber(const std::string& text, const std::string& what) {
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0') Fail("'" + text + "' is not a number (" + what + ")");
  return value;
}

// A standard name first (as before the custom set had names), then the custom set's.
Action LookupAction(Action::Kind kind, const std::string& name) {
  Action action{kind, {}};
  if (const ctl::PropertyName* property = ctl::FindPropertyName(name)) {
    action.property = *property;
    return action;
  }
  if (kind == Action::kSet && name == ctl::kWholeOsdText) {
    action.whole_osd_text = true;
    return action;
  }
  action.custom = ctl::FindCustomProperty(name);
  if (action.custom == nullptr) Fail("unknown or ambiguous property '" + name + "' (ctl --help lists the names)");
  const std::string shown = ctl::CustomName(*action.custom);
  if (kind == Action::kGet && !action.custom->CanGet()) Fail(shown + " cannot be read");
  if (kind == Action::kSet && !action.custom->CanSet()) Fail(shown + " cannot be set");
  if (kind == Action::kSupport) Fail(shown + " has no range: values of the custom set are not checked by the card");
  return action;
}

Action SetAction(const std::string& assignment) {
  std::size_t equals = assignment.find('=');
  if (equals == std::string::npos) Fail("--set needs NAME=VALUE, not '" + assignment + "'");
  Action action = LookupAction(Action::kSet, assignment.substr(0, equals));
  const std::string text = assignment.substr(equals + 1);
  if (action.whole_osd_text) {
    if (text.size() > ctl::kWholeOsdTextChars) {
      Fail("an OSD text has at most " + std::to_string(ctl::kWholeOsdTextChars) + " characters");
    }
    action.data.assign(text.begin(), text.end());
    action.data.resize(custom_property::kTextBytes, 0);
  } else if (action.custom != nullptr) {
    std::string error;
    action.data = ctl::ParseCustomValue(*action.custom, text, &error);
    if (!error.empty()) Fail(error);
  } else {
    if (!action.property.writable) Fail(ctl::FullName(action.property) + " cannot be set");
    action.value = ParseNumber(text, ctl::FullName(action.property));
  }
  return action;
}


void Usage() {
  std::printf(
      "usage: ctl [--machine SOCKET] [--input N] --list\n"
      "       ctl [--machine SOCKET | --state DIR] [--input N] [--secondary]\n"
      "           --get NAME | --set NAME=VALUE | --support NAME | --dump\n"
      "names (NAME, SET.NAME or {set-guid}:id):\n");
  for (const ctl::PropertyName& name : ctl::AllPropertyNames()) {
    std::printf("  %-40s %s%s\n", ctl::FullName(name).c_str(), name.readable ? "r" : "", name.writable ? "w" : "");
  }
  std::printf(
      "the custom set (CUSTOM.NAME or NAME; words take a number, records and byte blocks comma-separated\n"
      "numbers, text pieces a string; --set osdtext=TEXT writes the current OSD region's whole text):\n");
  for (const ctl::CustomInfo& info : custom_property::kProperties) {
    std::printf("  %-52s %-16s %s\n", info.Name, info.Alias, ctl::DirectionText(info));
  }
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&](const char* what) -> std::string {
      if (i + 1 >= argc) Fail(std::string(arg) + " needs " + what);
      return argv[++i];
    };
    if (arg == "--help") {
      Usage();
      std::exit(0);
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--dump") {
      options.dump = true;
    } else if (arg == "--secondary") {
      options.secondary = true;
    } else if (arg == "--input") {
      long long input = ParseNumber(next("an input number"), "input number");
      if (input < 0 || input > 127) Fail("input " + std::to_string(input) + " does not exist");
      options.input = static_cast<int>(input);
    } else if (arg == "--state") {
      options.state_dir = next("a folder");
    } else if (arg == "--machine") {
      options.machine = next("the machine service's socket path");
      if (options.machine.empty()) Fail("--machine needs the machine service's socket path");
    } else if (arg == "--get") {
      options.actions.push_back(LookupAction(Action::kGet, next("a property name")));
    } else if (arg == "--support") {
      options.actions.push_back(LookupAction(Action::kSupport, next("a property name")));
    } else if (arg == "--set") {
      options.actions.push_back(SetAction(next("NAME=VALUE")));
    } else {
      Fail("unknown argument '" + arg + "' (ctl --help)");
    }
  }
  if (!options.list && !options.dump && options.actions.empty()) Fail("nothing to do (ctl --help)");
  if (!options.machine.empty() && !options.state_dir.empty()) {
    Fail("--state is the registry of a machine of the tool's own; a machine service keeps its own");
  }
  return options;
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The handles of one input: its filters, opened on demand, and the H.264 pin compression needs.
class InputHandles {
 public:
  InputHandles(int input, bool secondary) : input_(input), secondary_(secondary) {}
  ~InputHandles() {
    compressed_.reset();
    for (HANDLE h : {video_, audio_, crossbar_}) {
      if (h != nullptr) ksuser::CloseHandle(h);
    }
  }

  HANDLE For(ctl::Target target) {
    switch (target) {
      case ctl::Target::kVideoFilter: return Filter(KSCATEGORY_VIDEO, &video_, "video");
      case ctl::Target::kAudioNode: return Filter(KSCATEGORY_AUDIO, &audio_, "audio");
      case ctl::Target::kCrossbar: return Crossbar();
      case ctl::Target::kCompressedPin: return CompressedPin();
    }
    return nullptr;
  }

  // The custom set answers on the filter; its stream settings follow the format of the filter's
  // pin, so with --secondary the requests go to a filter whose pin streams 'X264'.
  HANDLE CustomFilter() {
    if (!secondary_) return Filter(KSCATEGORY_VIDEO, &video_, "video");
    CompressedPin();
    return compressed_->filter();
  }

 private:
  HANDLE Filter(const GUID& category, HANDLE* handle, const char* kind) {
    if (*handle != nullptr) return *handle;
    std::vector<ksuser::DeviceInterface> filters = capture::CaptureFilters(category);
    if (input_ >= static_cast<int>(filters.size())) {
      Fail("no input " + std::to_string(input_) + " (the machine has " + std::to_string(filters.size()) + " " +
           kind + " inputs)");
    }
    if (ksuser::OpenDevice(filters[input_].path, handle) != ERROR_SUCCESS) Fail(std::string("cannot open the ") + kind + " filter");
    return *handle;
  }
  HANDLE Crossbar() {
    if (crossbar_ != nullptr) return crossbar_;
    for (const ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR)) {
      if (each.has_reference_guid && ksuser::OpenDevice(each.path, &crossbar_) == ERROR_SUCCESS) return crossbar_;
    }
    Fail("the card publishes no crossbar (registry value CustomCrossbarEnableProperty is 0)");
  }
  // Compression settings belong to a stream: the filter answers them once it has an H.264 pin.
  HANDLE CompressedPin() {
    if (compressed_ != nullptr) return compressed_->pin();
    std::vector<ksuser::DeviceInterface> filters = capture::CaptureFilters(KSCATEGORY_VIDEO);
    if (input_ >= static_cast<int>(filters.size())) Fail("no input " + std::to_string(input_));
    compressed_ = std::make_unique<capture::PinStream>();
    capture::PinStreamOptions options;
    options.filter_path = filters[input_].path;
    const ULONG fourCc = secondary_ ? 0x34363258 : 0x34363248;
    options.choose = [fourCc](const KSDATARANGE& range) { return range.SubFormat.Data1 == fourCc; };
    std::string error = compressed_->Open(options);
    if (!error.empty()) Fail("cannot open the H.264 pin: " + error);
    return compressed_->pin();
  }

  int input_;
  bool secondary_;
  HANDLE video_ = nullptr;
  HANDLE audio_ = nullptr;
  HANDLE crossbar_ = nullptr;
  std::unique_ptr<capture::PinStream> compressed_;
};

// The request structure of a property: header (with node 1 for audio nodes) and zeros.
std::vector<std::uint8_t> RequestFor(const ctl::PropertyName& property, ULONG flags) {
  std::vector<std::uint8_t> request(property.size, 0);
  bool node = property.target == ctl::Target::kAudioNode;
  KSPROPERTY header{property.set, property.id, flags | (node ? KSPROPERTY_TYPE_TOPOLOGY : 0)};
  std::memcpy(request.data(), &header, sizeof header);
  if (node) {
    ULONG nodeId = 1;
    std::memcpy(request.data() + offsetof(KSP_NODE, NodeId), &nodeId, sizeof nodeId);
  }
  return request;
}

// Structure items carry request and value in one structure sent both ways; the others (audio
// nodes, the Macrovision level) send the request alone and get the value alone.
bool ValueFollowsRequest(const ctl::PropertyName& property) { return property.value_offset + sizeof(LONG) == property.size && property.value_offset % 8 == 0; }

HRESULT Transfer(HANDLE handle, const ctl::PropertyName& property, ULONG flags, LONG* value) {
  std::vector<std::uint8_t> request = RequestFor(property, flags);
  bool alone = ValueFollowsRequest(property);
  ULONG request_size = alone ? property.value_offset : property.size;
  std::vector<std::uint8_t> data = alone ? std::vector<std::uint8_t>(sizeof(LONG), 0) : request;
  std::uint8_t* field = data.data() + (alone ? 0 : property.value_offset);
  if (flags == KSPROPERTY_TYPE_SET) std::memcpy(field, value, sizeof *value);
  ULONG returned = 0;
  HRESULT hr = KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, request.data(), request_size, data.data(),
                                          static_cast<ULONG>(data.size()), &returned);
  if (flags == KSPROPERTY_TYPE_GET) std::memcpy(value, field, sizeof *value);
  return hr;
}

HRESULT Get(HANDLE handle, const ctl::PropertyName& property, LONG* value) {
  return Transfer(handle, property, KSPROPERTY_TYPE_GET, value);
}

HRESULT Set(HANDLE handle, const ctl::PropertyName& property, LONG value) {
  return Transfer(handle, property, KSPROPERTY_TYPE_SET, &value);
}

struct Range {
  ULONG minimum = 0;
  ULONG maximum = 0;
  ULONG step = 0;
  std::optional<ULONG> default_value;
};

std::optional<Range> Support(HANDLE handle, const ctl::PropertyName& property) {
  if (!property.has_range) return std::nullopt;
  ULONG request_size = ValueFollowsRequest(property) ? property.value_offset : property.size;
  std::vector<std::uint8_t> request = RequestFor(property, KSPROPERTY_TYPE_BASICSUPPORT);
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    KSPROPERTY_STEPPING_LONG range;
  } support{};
  ULONG returned = 0;
  if (KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, request.data(), request_size, &support, sizeof support,
                                 &returned) != S_OK) {
    return std::nullopt;
  }
  Range range{support.range.Bounds.UnsignedMinimum, support.range.Bounds.UnsignedMaximum, support.range.SteppingDelta};
  request = RequestFor(property, KSPROPERTY_TYPE_DEFAULTVALUES);
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    ULONG value;
  } defaults{};
  if (KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, request.data(), request_size, &defaults, sizeof defaults,
                                 &returned) == S_OK) {
    range.default_value = defaults.value;
  }
  return range;
}

std::string HResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

void ListCustomProperties(InputHandles& handles, int input) {
  std::printf("custom properties of input %d:\n", input);
  HANDLE filter = handles.CustomFilter();
  for (const ctl::CustomInfo& info : custom_property::kProperties) {
    std::string value;
    if (info.CanGet()) {
      std::vector<std::uint8_t> data;
      HRESULT hr = ctl::GetCustom(filter, info, &data);
      value = hr == S_OK ? ctl::FormatCustomValue(info, data) : "(error " + HResultText(hr) + ")";
    }
    char line[160];
    std::snprintf(line, sizeof line, "  %4u %-52s %-16s %-7s ", info.Id, info.Name, info.Alias, ctl::DirectionText(info));
    std::string row = line + value;
    row.erase(row.find_last_not_of(' ') + 1);
    std::printf("%s\n", row.c_str());
  }
}

void RunCustom(InputHandles& handles, const Action& action) {
  HANDLE filter = handles.CustomFilter();
  if (action.whole_osd_text) {
    using custom_property::kTextPieceBytes;
    for (std::uint32_t piece = 0; piece < custom_property::kTextPieces; ++piece) {
      const ctl::CustomInfo* info = custom_property::FindProperty(921 + piece);
      std::vector<std::uint8_t> part(action.data.begin() + kTextPieceBytes * piece,
                                     action.data.begin() + kTextPieceBytes * (piece + 1));
      HRESULT hr = ctl::SetCustom(filter, *info, part);
      if (hr != S_OK) Fail("setting the OSD text failed: " + HResultText(hr));
    }
    std::printf("osdtext = %s\n", reinterpret_cast<const char*>(action.data.data()));
    return;
  }
  const ctl::CustomInfo& info = *action.custom;
  const std::string name = ctl::CustomName(info);
  if (action.kind == Action::kSet) {
    HRESULT hr = ctl::SetCustom(filter, info, action.data);
    if (hr != S_OK) Fail("setting " + name + " failed: " + HResultText(hr));
    if (info.Shape == custom_property::Layout::kTextPiece) {
      std::printf("%s = %.*s\n", name.c_str(), static_cast<int>(action.data.size()), reinterpret_cast<const char*>(action.data.data()));
    } else {
      std::printf("%s = %s\n", name.c_str(), ctl::FormatCustomValue(info, action.data).c_str());
    }
    return;
  }
  std::vector<std::uint8_t> data;
  HRESULT hr = ctl::GetCustom(filter, info, &data);
  if (hr != S_OK) Fail("reading " + name + " failed: " + HResultText(hr));
  std::printf("%s = %s\n", name.c_str(), ctl::FormatCustomValue(info, data).c_str());
}

void ListFilters() {
  struct Kind {
    const char* name;
    GUID category;
  };
  for (const Kind& kind : {Kind{"video", KSCATEGORY_VIDEO}, Kind{"audio", KSCATEGORY_AUDIO}, Kind{"crossbar", KSCATEGORY_CROSSBAR}}) {
    int input = 0;
    for (const ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(kind.category)) {
      if (!each.has_reference_guid) continue;
      HANDLE filter = nullptr;
      if (ksuser::OpenDevice(each.path, &filter) != ERROR_SUCCESS) continue;
      KSPROPERTY request{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
      ULONG pins = 0;
      ULONG returned = 0;
      KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &pins, sizeof pins, &returned);
      std::printf("%-8s input %d  %s  %u pin(s)\n", kind.name, input++, Narrow(each.reference).c_str(), pins);
      ksuser::CloseHandle(filter);
    }
  }
}

// A value read for the dump, or the status that refused it.
std::string ValueOrStatus(HRESULT hr, const std::string& value) {
  return hr == S_OK ? value : "{\"error\": \"" + HResultText(hr) + "\"}";
}

// Every readable property of the input's filters as one JSON document: the standard sets, then
// every readable id of the custom set by its contract name, stream values those of the filter's
// own stream. The custom set is read first: the compression properties need an H.264 pin, and a
// pin's creation resets the board's channel switching settings. The document is printed only when
// whole, so a failure midway leaves one line, not half a document.
std::string Dump(InputHandles& handles, const Options& options) {
  std::string custom;
  const char* separator = "\n";
  HANDLE filter = handles.CustomFilter();
  for (const ctl::CustomInfo& info : custom_property::kProperties) {
    if (!info.CanGet()) continue;
    std::vector<std::uint8_t> data;
    HRESULT hr = ctl::GetCustom(filter, info, &data);
    custom += separator + ("    " + ctl::JsonString(info.Name) + ": ") +
              ValueOrStatus(hr, hr == S_OK ? ctl::CustomValueJson(info, data) : "");
    separator = ",\n";
  }
  std::string json = "{\n  \"input\": " + std::to_string(options.input) + ",\n  \"stream\": \"" +
                     (options.secondary ? "secondary" : "main") + "\",\n  \"properties\": {";
  separator = "\n";
  for (const ctl::PropertyName& property : ctl::AllPropertyNames()) {
    if (!property.readable || property.target == ctl::Target::kCrossbar) continue;
    LONG value = 0;
    HRESULT hr = Get(handles.For(property.target), property, &value);
    json += separator + ("    " + ctl::JsonString(ctl::FullName(property)) + ": ") +
            ValueOrStatus(hr, std::to_string(value));
    separator = ",\n";
  }
  return json + "\n  },\n  \"custom\": {" + custom + "\n  }\n}\n";
}

int Run(const Options& options) {
  if (options.list) ListFilters();
  InputHandles handles(options.input, options.secondary);
  if (options.list) ListCustomProperties(handles, options.input);
  int exit_code = 0;
  for (const Action& action : options.actions) {
    if (action.custom != nullptr || action.whole_osd_text) {
      RunCustom(handles, action);
      continue;
    }
    const ctl::PropertyName& property = action.property;
    HANDLE handle = handles.For(property.target);
    std::string name = ctl::FullName(property);
    if (action.kind == Action::kSupport) {
      std::optional<Range> range = Support(handle, property);
      if (!range) {
        std::printf("%s: no range\n", name.c_str());
        continue;
      }
      std::printf("%s: %u..%u step %u", name.c_str(), range->minimum, range->maximum, range->step);
      if (range->default_value) std::printf(", default %u", *range->default_value);
      std::printf("\n");
    } else if (action.kind == Action::kSet) {
      std::optional<Range> range = Support(handle, property);
      if (range && (action.value < range->minimum || action.value > range->maximum)) {
        Fail(std::to_string(action.value) + " is out of range for " + name + " (" + std::to_string(range->minimum) +
             ".." + std::to_string(range->maximum) + ")");
      }
      HRESULT hr = Set(handle, property, static_cast<LONG>(action.value));
      if (hr != S_OK) Fail("setting " + name + " failed: " + HResultText(hr));
      std::printf("%s = %lld\n", name.c_str(), action.value);
    } else {
      LONG value = 0;
      HRESULT hr = Get(handle, property, &value);
      if (hr != S_OK) Fail("reading " + name + " failed: " + HResultText(hr));
      std::printf("%s = %d\n", name.c_str(), static_cast<int>(value));
    }
  }
  if (options.dump) std::fputs(Dump(handles, options).c_str(), stdout);
  return exit_code;
}

// The service's machine keeps running: the handles this process opened are closed at its end, as
// Windows closes them; its pool ledger is the service's, printed when it stops.
int RunThroughService(const Options& options) {
  int exit_code = 0;
  try {
    if (DWORD error = ksuser::UseMachine(options.machine); error != ERROR_SUCCESS) {
      Fail("cannot reach the machine service at " + options.machine + " (error " + std::to_string(error) + ")");
    }
    exit_code = Run(options);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "ctl: %s\n", failure.message.c_str());
    exit_code = 2;
  }
  ksuser::CloseProcessHandles();
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = Parse(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "ctl: %s\n", failure.message.c_str());
    return 2;
  }
  if (!options.machine.empty()) return RunThroughService(options);
  int exit_code = 0;
  std::optional<Failure> failed;
  {
    host::MachineHostOptions host_options;
    host_options.state_dir = options.state_dir;
    host::MachineHost system(host_options);
    try {
      if (!NT_SUCCESS(system.status())) Fail("the machine did not start");
      exit_code = Run(options);
    } catch (const Failure& failure) {
      failed = failure;
    }
    ksuser::CloseProcessHandles();
  }
  if (failed) {
    std::fprintf(stderr, "ctl: %s\n", failed->message.c_str());
    exit_code = 2;
  }
  std::string left = ksim::OutstandingResourcesReport();
  if (!left.empty()) {
    std::fprintf(stderr, "ctl: left outstanding: %s", left.c_str());
    return 1;
  }
  return exit_code;
}
