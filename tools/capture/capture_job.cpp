#include "tools/capture/capture_job.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/wdm.h"
#include "tools/capture/png_snapshot.h"
#include "tools/capture/stream_stats.h"

namespace capture {

namespace {

// One input's preview: the pin, its raw file, the last picture and the counts.
struct PreviewStream {
  int input = 0;
  std::string name;
  PinStream pin;
  std::ofstream file;
  std::mutex mutex;
  StreamStats stats;
  std::vector<std::uint8_t> last_picture;
  int width = 0;
  int height = 0;

  void Deliver(const Delivery& delivery) {
    std::lock_guard<std::mutex> lock(mutex);
    stats.Count(delivery);
    if (delivery.header->DataUsed == 0) return;
    file.write(reinterpret_cast<const char*>(delivery.data), delivery.header->DataUsed);
    last_picture.assign(delivery.data, delivery.data + delivery.header->DataUsed);
  }
};

bool IsYv12(const KSDATARANGE& range) {
  return range.SubFormat == MEDIASUBTYPE_YV12 && range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}

// The video capture filters of the first card, in input order.
std::vector<ksuser::DeviceInterface> VideoCaptureFilters() {
  std::vector<ksuser::DeviceInterface> filters;
  for (ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO)) {
    if (each.has_reference_guid) filters.push_back(std::move(each));
  }
  std::sort(filters.begin(), filters.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(std::begin(a.reference_guid.Data4), std::end(a.reference_guid.Data4),
                                        std::begin(b.reference_guid.Data4), std::end(b.reference_guid.Data4));
  });
  return filters;
}

void Wait(sim::Machine& machine, sim::SimTime ticks) {
  (void)machine;
  LARGE_INTEGER interval;
  interval.QuadPart = -ticks;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void WriteSummary(const std::filesystem::path& path, double machine_seconds,
                  const std::vector<std::unique_ptr<PreviewStream>>& streams) {
  std::ofstream json(path);
  json << "{\n  \"machine_seconds\": " << machine_seconds << ",\n  \"streams\": [\n";
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const PreviewStream& s = *streams[i];
    json << "    {\"name\": " << JsonString(s.name) << ", \"input\": " << s.input
         << ", \"kind\": \"preview\", \"file\": " << JsonString("ch" + std::to_string(s.input) + ".yv12")
         << ", \"format\": " << JsonString(DescribeFormat(s.pin.format())) << ", \"width\": " << s.width
         << ", \"height\": " << s.height << ", \"frames\": " << s.stats.delivered()
         << ", \"empty\": " << s.stats.empty() << ", \"dropped\": " << s.stats.dropped()
         << ", \"frame_rate\": " << s.stats.rate() << ", \"first_pts\": " << s.stats.first_time()
         << ", \"last_pts\": " << s.stats.last_time() << "}" << (i + 1 < streams.size() ? "," : "") << "\n";
  }
  json << "  ]\n}\n";
}

}  // namespace

int RunCaptureJob(sim::Machine& machine, const JobOptions& options) {
  std::error_code error;
  std::filesystem::create_directories(options.out, error);
  if (error) {
    std::fprintf(stderr, "capture: cannot create %s: %s\n", options.out.c_str(), error.message().c_str());
    return 1;
  }
  HANDLE clock = nullptr;
  ksuser::CreateClock(&clock);

  std::vector<std::unique_ptr<PreviewStream>> streams;
  int input = 0;
  for (const ksuser::DeviceInterface& filter : VideoCaptureFilters()) {
    auto stream = std::make_unique<PreviewStream>();
    stream->input = input++;
    stream->name = "ch" + std::to_string(stream->input) + " preview";
    std::string failure = stream->pin.Open({filter.path, 0, IsYv12, true, 4, clock});
    if (!failure.empty()) {
      std::printf("  %s: %s\n", stream->name.c_str(), failure.c_str());
      continue;
    }
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(stream->pin.format().data());
    stream->width = static_cast<int>(format->VideoInfoHeader.bmiHeader.biWidth);
    stream->height = static_cast<int>(std::abs(format->VideoInfoHeader.bmiHeader.biHeight));
    stream->file.open(options.out / ("ch" + std::to_string(stream->input) + ".yv12"), std::ios::binary);
    std::printf("  %s: %s\n", stream->name.c_str(), DescribeFormat(stream->pin.format()).c_str());
    streams.push_back(std::move(stream));
  }
  for (auto& stream : streams) {
    PreviewStream* target = stream.get();
    stream->pin.Start([target](const Delivery& delivery) { target->Deliver(delivery); });
  }

  sim::SimTime start = machine.clock().Now();
  sim::SimTime end = start + static_cast<sim::SimTime>(options.seconds * sim::kTicksPerSecond);
  while (machine.clock().Now() < end) {
    Wait(machine, std::min<sim::SimTime>(sim::kTicksPerSecond / 2, end - machine.clock().Now()));
    std::printf("\r  %6.1f s:", static_cast<double>(machine.clock().Now() - start) / sim::kTicksPerSecond);
    for (auto& stream : streams) {
      std::lock_guard<std::mutex> lock(stream->mutex);
      std::printf("  ch%d %5llu", stream->input, static_cast<unsigned long long>(stream->stats.delivered()));
    }
    std::fflush(stdout);
  }
  std::printf("\n");
  for (auto& stream : streams) stream->pin.Stop();
  ksuser::CloseHandle(clock);

  int exit_code = streams.empty() ? 1 : 0;
  std::printf("summary:\n");
  for (auto& stream : streams) {
    stream->file.close();
    if (auto drops = stream->pin.dropped_frames()) stream->stats.SetDriverDrops(drops->DropCount);
    std::string png = WriteYv12AsPng(options.out / ("ch" + std::to_string(stream->input) + ".png"),
                                     stream->last_picture, stream->width, stream->height);
    const StreamStats& s = stream->stats;
    std::printf("  %-12s %-14s %6llu frames, %4llu dropped, %6.2f fps, pts %.3f-%.3f s%s%s\n", stream->name.c_str(),
                DescribeFormat(stream->pin.format()).c_str(), static_cast<unsigned long long>(s.delivered()),
                static_cast<unsigned long long>(s.dropped()), s.rate(), s.first_time() / 1e7, s.last_time() / 1e7,
                png.empty() ? "" : ", no snapshot: ", png.c_str());
    if (!stream->pin.error().empty()) std::printf("    stream error: %s\n", stream->pin.error().c_str());
    if (s.delivered() == 0) exit_code = 1;
  }
  WriteSummary(options.out / "summary.json", static_cast<double>(machine.clock().Now() - start) / sim::kTicksPerSecond,
               streams);
  std::printf("files written to %s\n", options.out.c_str());
  return exit_code;
}

}  // namespace capture
