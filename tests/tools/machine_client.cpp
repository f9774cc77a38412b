// An application for the machine service tests: a separate process that reaches the machine only
// through the user-mode door over the service's socket.
//   machine_client list   --machine PATH
//   machine_client stream --machine PATH --kind preview|h264 [--input N] [--pictures N | --forever]
//   machine_client open   --machine PATH                 (prints a filter handle, holds it until stdin ends)
//   machine_client forge  --machine PATH --handle VALUE  (succeeds when the service refuses the handle)
//   machine_client get    --machine PATH --id N [--input N]  (prints "value N" of custom property N)
//   machine_client virtual --machine PATH --pictures N  (channel 0's virtual camera, YV12 704x480: prints
//                                    "ready" once reading, then checks that N pictures carry burned-in numbers
//                                    that only go up; pictures skipped on a slow machine are counted)
//   machine_client previews --machine PATH|--in-process --pictures N
//                                    (a YV12 preview of each of four inputs until each brought N pictures;
//                                     --in-process boots a machine of its own on the paced clock instead)
// Prints one line per milestone; exits 0 when the behaviour asked for was seen.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/machine_host.h"
#include "platform/kernel/kernel.h"
#include "shared/custom_property_contract.h"
#include "tools/capture/input_filters.h"
#include "tools/capture/pin_stream.h"
#include "tools/feed/feed_sections.h"

namespace {

struct Args {
  std::string mode, machine, kind = "preview";
  int input = 0;
  long pictures = 30;
  bool forever = false;
  bool in_process = false;
  std::uint64_t handle = 0;
  unsigned long id = 0;
};

bool Parse(int argc, char** argv, Args& args) {
  if (argc < 2) return false;
  args.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--forever") {
      args.forever = true;
    } else if (arg == "--in-process") {
      args.in_process = true;
    } else if (i + 1 == argc) {
      return false;
    } else if (arg == "--machine") {
      args.machine = argv[++i];
    } else if (arg == "--kind") {
      args.kind = argv[++i];
    } else if (arg == "--input") {
      args.input = std::atoi(argv[++i]);
    } else if (arg == "--pictures") {
      args.pictures = std::atol(argv[++i]);
    } else if (arg == "--handle") {
      args.handle = std::strtoull(argv[++i], nullptr, 0);
    } else if (arg == "--id") {
      args.id = std::strtoul(argv[++i], nullptr, 0);
    } else {
      return false;
    }
  }
  return !args.machine.empty() || args.in_process;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Opens a pin of the filter on the first range `choose` accepts, with eight reads in flight; says
// why when it cannot.
bool OpenPin(capture::PinStream& pin, const std::u16string& filter, capture::RangeChooser choose) {
  capture::PinStreamOptions options;
  options.filter_path = filter;
  options.choose = std::move(choose);
  options.reads_in_flight = 8;
  if (std::string failure = pin.Open(options); !failure.empty()) {
    Say("open failed: " + failure);
    return false;
  }
  return true;
}

int List() {
  auto video = capture::InputFilters(KSCATEGORY_VIDEO);
  auto audio = capture::InputFilters(KSCATEGORY_AUDIO);
  Say("filters video " + std::to_string(video.size()) + " audio " + std::to_string(audio.size()));
  return video.empty() ? 1 : 0;
}

int Stream(const Args& args) {
  auto filters = capture::InputFilters(KSCATEGORY_VIDEO);
  if (args.input < 0 || static_cast<std::size_t>(args.input) >= filters.size()) {
    Say("no such input");
    return 1;
  }
  const ULONG fourcc = args.kind == "preview" ? 0x32315659 : 0x34363248;  // 'YV12' or 'H264'
  capture::PinStream pin;
  if (!OpenPin(pin, filters[args.input].path, [fourcc](const KSDATARANGE& r) {
        return r.SubFormat.Data1 == fourcc && r.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
      })) {
    return 1;
  }
  std::mutex mutex;
  std::condition_variable changed;
  long received = 0, gaps = 0, empty = 0;
  LONGLONG last = -1;
  std::string first_gap;
  pin.Start([&](const capture::Delivery& delivery) {
    std::lock_guard<std::mutex> lock(mutex);
    if (delivery.header->DataUsed == 0) ++empty;
    LONGLONG number = delivery.frame_info->PictureNumber;
    if (last >= 0 && number != last + 1 && gaps++ == 0) {
      first_gap = " (first gap: picture " + std::to_string(last) + " then " + std::to_string(number) + ")";
    }
    last = number;
    if (++received == 1) Say("streaming");
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    bool enough = changed.wait_for(lock, std::chrono::seconds(120), [&] {
      return !args.forever && received >= args.pictures;
    });
    if (!enough && !args.forever) Say("timed out");
  }
  pin.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  Say("pictures " + std::to_string(received) + " gaps " + std::to_string(gaps) + " empty " + std::to_string(empty) +
      first_gap + (pin.error().empty() ? "" : " error " + pin.error()));
  return received >= args.pictures && gaps == 0 && empty == 0 && pin.error().empty() ? 0 : 1;
}

bool IsYv12(const KSDATARANGE& r) {
  return r.SubFormat.Data1 == 0x32315659 && r.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

// What a feeder in another process pushes into channel 0's virtual camera.
int Virtual(const Args& args) {
  constexpr unsigned kWidth = 704, kHeight = 480;
  const auto inputs = capture::InputFilters(KSCATEGORY_VIDEO);
  const auto camera = inputs.empty() ? std::nullopt : capture::VirtualTwin(KSCATEGORY_VIDEO, inputs.front());
  if (!camera) {
    Say("no virtual camera");
    return 1;
  }
  capture::PinStream pin;
  if (!OpenPin(pin, camera->path, [](const KSDATARANGE& r) {
        const auto& bitmap = reinterpret_cast<const KS_DATARANGE_VIDEO&>(r).VideoInfoHeader.bmiHeader;
        return IsYv12(r) && bitmap.biWidth == static_cast<LONG>(kWidth) && bitmap.biHeight == static_cast<LONG>(kHeight);
      })) {
    return 1;
  }
  std::mutex mutex;
  std::condition_variable changed;
  long received = 0, out_of_turn = 0, skipped = 0, first = -1, last = -1;
  pin.Start([&](const capture::Delivery& delivery) {
    std::lock_guard<std::mutex> lock(mutex);
    if (received >= args.pictures) return;  // pictures that land before the pin stops are not counted
    const long number = delivery.header->DataUsed == kWidth * kHeight * 3 / 2
                            ? feed::ReadPatternNumber(delivery.data, kWidth, kHeight)
                            : -1;
    if (first < 0) first = number;
    if (number < 0 || (last >= 0 && number <= last)) {
      ++out_of_turn;
    } else if (last >= 0) {
      skipped += number - last - 1;
    }
    last = number;
    ++received;
    changed.notify_all();
  });
  Say("ready");
  {
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_for(lock, std::chrono::seconds(120), [&] { return received >= args.pictures; })) {
      Say("timed out");
    }
  }
  pin.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  Say("pictures " + std::to_string(received) + " numbered " + std::to_string(first) + " to " + std::to_string(last) +
      ", skipped " + std::to_string(skipped) + ", out of turn " + std::to_string(out_of_turn));
  return received >= args.pictures && out_of_turn == 0 ? 0 : 1;
}

int Previews(const Args& args) {
  auto filters = capture::InputFilters(KSCATEGORY_VIDEO);
  if (filters.size() < 4) return 1;
  std::mutex mutex;
  std::condition_variable changed;
  long counts[4] = {};
  std::vector<std::unique_ptr<capture::PinStream>> pins;
  for (int input = 0; input < 4; ++input) {
    pins.push_back(std::make_unique<capture::PinStream>());
    if (!OpenPin(*pins.back(), filters[input].path, IsYv12)) return 1;
  }
  for (int input = 0; input < 4; ++input) {
    pins[input]->Start([&, input](const capture::Delivery&) {
      std::lock_guard<std::mutex> lock(mutex);
      ++counts[input];
      changed.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(300), [&] {
      return std::all_of(std::begin(counts), std::end(counts), [&](long n) { return n >= args.pictures; });
    });
  }
  for (auto& pin : pins) pin->Stop();
  Say("pictures " + std::to_string(counts[0]) + " " + std::to_string(counts[1]) + " " + std::to_string(counts[2]) +
      " " + std::to_string(counts[3]));
  return 0;
}

int Open() {
  auto filters = capture::InputFilters(KSCATEGORY_VIDEO);
  HANDLE filter = nullptr;
  if (filters.empty() || ksuser::OpenDevice(filters[0].path, &filter) != ERROR_SUCCESS) return 1;
  Say("handle " + std::to_string(reinterpret_cast<std::uint64_t>(filter)));
  std::string line;
  std::getline(std::cin, line);
  return ksuser::CloseHandle(filter) == ERROR_SUCCESS ? 0 : 1;
}

int Forge(const Args& args) {
  HANDLE stolen = reinterpret_cast<HANDLE>(args.handle);
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, {0}};
  ULONG count = 0, returned = 0;
  HRESULT property = KsSynchronousDeviceControl(stolen, IOCTL_KS_PROPERTY, &request.Property, sizeof(KSPROPERTY),
                                                &count, sizeof count, &returned);
  DWORD closed = ksuser::CloseHandle(stolen);
  Say("property " + std::to_string(static_cast<long>(property)) + " close " + std::to_string(closed));
  return property == HResultFromWin32(ERROR_INVALID_HANDLE) && closed == ERROR_INVALID_HANDLE ? 0 : 1;
}

// One word of the custom set, read on an input's video filter as any application reads it.
int Get(const Args& args) {
  auto filters = capture::InputFilters(KSCATEGORY_VIDEO);
  HANDLE filter = nullptr;
  if (args.input < 0 || static_cast<std::size_t>(args.input) >= filters.size() ||
      ksuser::OpenDevice(filters[args.input].path, &filter) != ERROR_SUCCESS) {
    Say("no such input");
    return 1;
  }
  const auto& g = custom_property::kSetGuid;
  KSPROPERTY request{GUID{g.Data1, g.Data2, g.Data3, {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                                                       g.Data4[5], g.Data4[6], g.Data4[7]}},
                     static_cast<ULONG>(args.id), KSPROPERTY_TYPE_GET};
  DWORD value = 0;
  ULONG returned = 0;
  HRESULT hr = KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &value, sizeof value,
                                          &returned);
  ksuser::CloseHandle(filter);
  if (FAILED(hr)) {
    Say("get failed " + std::to_string(static_cast<long>(hr)));
    return 1;
  }
  Say("value " + std::to_string(value));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  if (!Parse(argc, argv, args)) {
    std::fprintf(stderr, "machine_client: bad arguments\n");
    return 2;
  }
  if (args.in_process) {
    host::MachineHostOptions options;
    options.clock_mode = sim::ClockMode::kPaced;
    host::MachineHost system(options);
    if (!NT_SUCCESS(system.status())) return 1;
    int result = Previews(args);
    ksuser::CloseProcessHandles();
    return result;
  }
  if (DWORD error = ksuser::UseMachine(args.machine); error != ERROR_SUCCESS) {
    Say("cannot reach the machine: error " + std::to_string(error));
    return 3;
  }
  if (args.mode == "list") return List();
  if (args.mode == "stream") return Stream(args);
  if (args.mode == "open") return Open();
  if (args.mode == "forge") return Forge(args);
  if (args.mode == "previews") return Previews(args);
  if (args.mode == "get") return Get(args);
  if (args.mode == "virtual") return Virtual(args);
  return 2;
}
