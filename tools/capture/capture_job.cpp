#include "tools/capture/capture_job.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/wdm.h"
#include "tools/capture/stream_files.h"
#include "tools/capture/stream_stats.h"

namespace capture {

namespace {

enum class Kind { kPreview, kMain, kSub, kAudio };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kPreview: return "preview";
    case Kind::kMain: return "main";
    case Kind::kSub: return "sub";
    case Kind::kAudio: return "audio";
  }
  return "";
}

std::string FileName(Kind kind, int input) {
  std::string base = "ch" + std::to_string(input);
  switch (kind) {
    case Kind::kPreview: return base + ".yv12";
    case Kind::kMain: return base + "-main.h264";
    case Kind::kSub: return base + "-sub.h264";
    case Kind::kAudio: return base + ".wav";
  }
  return base;
}

constexpr LONGLONG kAudioPacketInterval = 320000;  // 32 ms per packet at either rate

// One pin of one input: the pin, its file and its counts.
struct CaptureStream {
  Kind kind = Kind::kPreview;
  int input = 0;
  std::string name;
  PinStream pin;
  std::unique_ptr<StreamFile> file;
  std::mutex mutex;
  StreamStats stats;

  void Deliver(const Delivery& delivery) {
    std::lock_guard<std::mutex> lock(mutex);
    stats.Count(delivery);
    if (delivery.header->DataUsed != 0) file->Write(delivery.data, delivery.header->DataUsed);
  }
};

bool HasFourCc(const KSDATARANGE& range, ULONG fourCc) {
  return range.SubFormat.Data1 == fourCc && range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}
constexpr ULONG kFourCcYv12 = 0x32315659;
constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;

PinStreamOptions OptionsFor(Kind kind, const ksuser::DeviceInterface& filter, HANDLE clock, unsigned audioRate) {
  PinStreamOptions options;
  options.filter_path = filter.path;
  options.clock = clock;
  switch (kind) {
    case Kind::kPreview:
      options.choose = [](const KSDATARANGE& r) { return HasFourCc(r, kFourCcYv12); };
      break;
    case Kind::kMain:
      options.choose = [](const KSDATARANGE& r) { return HasFourCc(r, kFourCcH264); };
      options.reads_in_flight = 8;
      break;
    case Kind::kSub:
      options.choose = [](const KSDATARANGE& r) { return HasFourCc(r, kFourCcX264); };
      options.reads_in_flight = 8;
      break;
    case Kind::kAudio:
      options.video = false;
      options.reads_in_flight = 8;
      options.read_size = 4096;
      options.choose = [audioRate](const KSDATARANGE& r) {
        if (r.FormatSize < sizeof(KSDATARANGE_AUDIO) || r.SubFormat != KSDATAFORMAT_SUBTYPE_PCM) return false;
        const auto& range = reinterpret_cast<const KSDATARANGE_AUDIO&>(r);
        return range.MinimumSampleFrequency <= audioRate && audioRate <= range.MaximumSampleFrequency;
      };
      options.adjust = [audioRate](std::vector<std::uint8_t>& range) {
        auto* audio = reinterpret_cast<KSDATARANGE_AUDIO*>(range.data());
        audio->MaximumChannels = 1;
        audio->MinimumBitsPerSample = audio->MaximumBitsPerSample = 16;
        audio->MaximumSampleFrequency = audioRate;
        audio->MinimumSampleFrequency = std::min<ULONG>(audio->MinimumSampleFrequency, audioRate);
      };
      break;
  }
  return options;
}

std::unique_ptr<StreamFile> FileFor(const CaptureStream& stream, const std::filesystem::path& out) {
  std::filesystem::path path = out / FileName(stream.kind, stream.input);
  const std::vector<std::uint8_t>& format = stream.pin.format();
  if (stream.kind == Kind::kPreview) {
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
    const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
    return std::make_unique<Yv12File>(path, out / ("ch" + std::to_string(stream.input) + ".png"),
                                      static_cast<int>(bitmap.biWidth), static_cast<int>(std::abs(bitmap.biHeight)));
  }
  if (stream.kind == Kind::kAudio) {
    const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(format.data());
    return std::make_unique<WavFile>(path, audio->WaveFormatEx.nSamplesPerSec, audio->WaveFormatEx.nChannels,
                                     audio->WaveFormatEx.wBitsPerSample);
  }
  return std::make_unique<RawFile>(path);
}

std::vector<Kind> KindsOf(const JobOptions& options) {
  std::vector<Kind> kinds;
  if (options.preview) kinds.push_back(Kind::kPreview);
  if (options.main_stream) kinds.push_back(Kind::kMain);
  if (options.sub_stream) kinds.push_back(Kind::kSub);
  return kinds;
}

void Wait(sim::SimTime ticks) {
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

double BitRate(const StreamStats& s) {
  double span = static_cast<double>(s.last_time() - s.first_time()) / 1e7;
  return s.delivered() > 1 && span > 0 ? static_cast<double>(s.bytes()) * 8 * (s.delivered() - 1) / s.delivered() / span
                                       : 0.0;
}

std::string JsonLine(const CaptureStream& stream) {
  const StreamStats& s = stream.stats;
  std::string line = "{\"name\": " + JsonString(stream.name) + ", \"input\": " + std::to_string(stream.input) +
                     ", \"kind\": " + JsonString(KindName(stream.kind)) +
                     ", \"file\": " + JsonString(FileName(stream.kind, stream.input)) +
                     ", \"format\": " + JsonString(DescribeFormat(stream.pin.format()));
  const char* count = stream.kind == Kind::kAudio ? "packets" : "frames";
  line += ", \"" + std::string(count) + "\": " + std::to_string(s.delivered()) +
          ", \"empty\": " + std::to_string(s.empty()) + ", \"dropped\": " + std::to_string(s.dropped());
  if (stream.kind == Kind::kAudio) {
    const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(stream.pin.format().data());
    line += ", \"sample_rate\": " + std::to_string(audio->WaveFormatEx.nSamplesPerSec);
  } else {
    line += ", \"frame_rate\": " + std::to_string(s.rate());
  }
  if (stream.kind == Kind::kMain || stream.kind == Kind::kSub) {
    line += ", \"bit_rate\": " + std::to_string(static_cast<long long>(BitRate(s))) +
            ", \"key_frames\": " + std::to_string(s.key_frames());
  }
  line += ", \"first_pts\": " + std::to_string(s.first_time()) + ", \"last_pts\": " + std::to_string(s.last_time()) +
          "}";
  return line;
}

void WriteSummary(const std::filesystem::path& path, double machine_seconds,
                  const std::vector<std::unique_ptr<CaptureStream>>& streams) {
  std::ofstream json(path);
  json << "{\n  \"machine_seconds\": " << machine_seconds << ",\n  \"streams\": [\n";
  for (std::size_t i = 0; i < streams.size(); ++i) {
    json << "    " << JsonLine(*streams[i]) << (i + 1 < streams.size() ? "," : "") << "\n";
  }
  json << "  ]\n}\n";
}

void ShowProgress(double seconds, const std::vector<std::unique_ptr<CaptureStream>>& streams) {
  std::uint64_t pictures = 0, packets = 0;
  for (auto& stream : streams) {
    std::lock_guard<std::mutex> lock(stream->mutex);
    (stream->kind == Kind::kAudio ? packets : pictures) += stream->stats.delivered();
  }
  std::printf("\r  %6.1f s: %llu pictures, %llu audio packets", seconds, static_cast<unsigned long long>(pictures),
              static_cast<unsigned long long>(packets));
  std::fflush(stdout);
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

  std::vector<ksuser::DeviceInterface> video = CaptureFilters(KSCATEGORY_VIDEO);
  std::vector<ksuser::DeviceInterface> audio;
  if (options.audio) audio = CaptureFilters(KSCATEGORY_AUDIO);
  std::vector<std::unique_ptr<CaptureStream>> streams;
  int exit_code = 0;
  auto open = [&](Kind kind, int input, const ksuser::DeviceInterface& filter) {
    auto stream = std::make_unique<CaptureStream>();
    stream->kind = kind;
    stream->input = input;
    stream->name = "ch" + std::to_string(input) + " " + KindName(kind);
    std::string failure = stream->pin.Open(OptionsFor(kind, filter, clock, options.audio_rate));
    if (!failure.empty()) {
      std::printf("  %s: %s\n", stream->name.c_str(), failure.c_str());
      exit_code = 1;
      return;
    }
    if (kind == Kind::kAudio) stream->stats.SetNominalInterval(kAudioPacketInterval);
    stream->file = FileFor(*stream, options.out);
    std::printf("  %-12s %s -> %s\n", stream->name.c_str(), DescribeFormat(stream->pin.format()).c_str(),
                FileName(kind, input).c_str());
    streams.push_back(std::move(stream));
  };
  for (std::size_t input = 0; input < video.size(); ++input) {
    for (Kind kind : KindsOf(options)) open(kind, static_cast<int>(input), video[input]);
    if (input < audio.size()) open(Kind::kAudio, static_cast<int>(input), audio[input]);
  }
  for (auto& stream : streams) {
    CaptureStream* target = stream.get();
    stream->pin.Start([target](const Delivery& delivery) { target->Deliver(delivery); });
  }

  sim::SimTime start = machine.clock().Now();
  sim::SimTime end = start + static_cast<sim::SimTime>(options.seconds * sim::kTicksPerSecond);
  while (machine.clock().Now() < end) {
    Wait(std::min<sim::SimTime>(sim::kTicksPerSecond / 2, end - machine.clock().Now()));
    ShowProgress(static_cast<double>(machine.clock().Now() - start) / sim::kTicksPerSecond, streams);
  }
  std::printf("\n");
  for (auto& stream : streams) stream->pin.Stop();
  ksuser::CloseHandle(clock);

  if (streams.empty()) exit_code = 1;
  std::printf("summary:\n");
  for (auto& stream : streams) {
    std::string closed = stream->file->Close();
    if (auto drops = stream->pin.dropped_frames()) stream->stats.SetDriverDrops(drops->DropCount);
    const StreamStats& s = stream->stats;
    if (stream->kind == Kind::kAudio) {
      std::printf("  %-12s %-22s %6llu packets, %4llu dropped, pts %.3f-%.3f s\n", stream->name.c_str(),
                  DescribeFormat(stream->pin.format()).c_str(), static_cast<unsigned long long>(s.delivered()),
                  static_cast<unsigned long long>(s.dropped()), s.first_time() / 1e7, s.last_time() / 1e7);
    } else {
      std::printf("  %-12s %-22s %6llu frames, %4llu dropped, %6.2f fps", stream->name.c_str(),
                  DescribeFormat(stream->pin.format()).c_str(), static_cast<unsigned long long>(s.delivered()),
                  static_cast<unsigned long long>(s.dropped()), s.rate());
      if (stream->kind != Kind::kPreview) {
        std::printf(", %7.0f kbit/s, %llu key frames", BitRate(s) / 1000, static_cast<unsigned long long>(s.key_frames()));
      }
      std::printf(", pts %.3f-%.3f s\n", s.first_time() / 1e7, s.last_time() / 1e7);
    }
    if (!closed.empty()) std::printf("    %s: %s\n", FileName(stream->kind, stream->input).c_str(), closed.c_str());
    if (!stream->pin.error().empty()) std::printf("    stream error: %s\n", stream->pin.error().c_str());
    if (s.delivered() == 0) exit_code = 1;
  }
  WriteSummary(options.out / "summary.json", static_cast<double>(machine.clock().Now() - start) / sim::kTicksPerSecond,
               streams);
  std::printf("files written to %s\n", options.out.c_str());
  return exit_code;
}

}  // namespace capture
