/*
 * Reports a capture's results in two forms. PrintSummary prints one line per stream to stdout.
 * WriteSummary writes a hand-assembled JSON document containing the machine time, one object per
 * input and one per stream, through a PendingFile so that the final name appears only after the
 * whole text has been written. Presentation times and latencies are 100 ns ticks, printed as
 * milliseconds or seconds.
 */
#include "tools/capture/summary_report.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "tools/capture/pending_file.h"

namespace capture {

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes are escaped, while control characters below 0x20 are dropped instead
    // of escaped, so a newline in a name disappears.
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

double BitRate(const StreamStats& s) {
  // n deliveries span n-1 intervals, so the bits are scaled by (n-1)/n before dividing by the
  // span. For example, 30 frames of 10000 bytes over 2.9 s give 2,400,000*29/30/2.9 = 800,000
  // bit/s; with fewer than two deliveries or a zero span the result is 0.
  double span = static_cast<double>(s.last_time() - s.first_time()) / 1e7;
  return s.delivered() > 1 && span > 0 ? static_cast<double>(s.bytes()) * 8 * (s.delivered() - 1) / s.delivered() / span
                                       : 0.0;
}

std::string Milliseconds(std::int64_t ticks) {
  char text[32];
  // One millisecond is 10,000 ticks, so 15000 ticks prints "1.500".
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ticks) / 1e4);
  return text;
}

std::string LatencyJson(const LatencySummary& latency) {
  return "{\"p50\": " + Milliseconds(latency.p50) + ", \"p99\": " + Milliseconds(latency.p99) +
         ", \"max\": " + Milliseconds(latency.max) + "}";
}

std::string StreamJson(const CaptureStream& stream, bool raw) {
  const StreamStats& s = stream.stats;
  std::string line = "{\"name\": " + JsonString(stream.name) + ", \"input\": " + std::to_string(stream.input) +
                     ", \"kind\": " + JsonString(KindName(stream.kind)) +
                     ", \"file\": " + JsonString(stream.file_name());
  // raw_file is listed for every non-preview stream whenever any stream in the capture wrote a raw
  // file, because raw is decided across all streams in WriteSummary.
  if (raw && stream.kind != Kind::kPreview) line += ", \"raw_file\": " + JsonString(stream.raw_file_name());
  line += ", \"format\": " + JsonString(DescribeFormat(stream.pin.format()));
  // Audio counts packets and video counts frames, and the JSON key follows that choice.
  const char* count = stream.kind == Kind::kAudio ? "packets" : "frames";
  line += ", \"" + std::string(count) + "\": " + std::to_string(s.delivered()) +
          ", \"empty\": " + std::to_string(s.empty()) + ", \"dropped\": " + std::to_string(s.dropped());
  if (stream.kind == Kind::kAudio) {
    line += ", \"sample_rate\": " + std::to_string(stream.audio_rate());
  } else {
    // Audio reports its sample rate, while video reports the frame rate measured over its
    // presentation-time span.
    line += ", \"frame_rate\": " + std::to_string(s.rate());
  }
  line += ", \"bit_rate\": " + std::to_string(static_cast<long long>(BitRate(s)));
  // Key frames come from the splice-point flag and are reported only for main and sub streams.
  if (stream.kind == Kind::kMain || stream.kind == Kind::kSub) line += ", \"key_frames\": " + std::to_string(s.key_frames());
  line += ", \"bit_rate_per_second\": [";
  const std::vector<std::uint64_t>& per_second = stream.timeline.bits_per_second();
  for (std::size_t i = 0; i < per_second.size(); ++i) line += (i ? ", " : "") + std::to_string(per_second[i]);
  // This latency summary covers only this stream's deliveries.
  line += "], \"latency_ms\": " + LatencyJson(SummarizeLatencies(stream.timeline.latencies()));
  line += ", \"first_pts\": " + std::to_string(s.first_time()) + ", \"last_pts\": " + std::to_string(s.last_time()) +
          "}";
  return line;
}

// Audio minus main video (else preview), from first and last presentation times.
struct AvOffset {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
std::optional<AvOffset> AvOffsetOf(const InputCapture& input) {
  const CaptureStream* audio = input.Find(Kind::kAudio);
  const CaptureStream* video = input.Find(Kind::kMain);
  // The preview stream stands in when there is no main stream or the main stream never carried a
  // time.
  if (video == nullptr || !video->stats.has_times()) video = input.Find(Kind::kPreview);
  // The result is empty unless both sides exist and carried times. A positive start means the
  // audio's first presentation time came after the video's.
  if (audio == nullptr || video == nullptr || !audio->stats.has_times() || !video->stats.has_times()) return std::nullopt;
  return AvOffset{audio->stats.first_time() - video->stats.first_time(),
                  audio->stats.last_time() - video->stats.last_time()};
}

std::string InputJson(const InputCapture& input) {
  const std::string& base = input.base;
  std::string line = "{\"input\": " + std::to_string(input.input) +
                     ", \"virtual_camera\": " + (input.virtual_camera ? "true" : "false") +
                     ", \"file\": " + JsonString(base + ".mkv") + ", \"preview_file\": " + JsonString(base + ".y4m");
  if (std::optional<AvOffset> offset = AvOffsetOf(input)) {
    line += ", \"av_offset_start_ms\": " + Milliseconds(offset->start) +
            ", \"av_offset_end_ms\": " + Milliseconds(offset->end);
  } else {
    line += ", \"av_offset_start_ms\": null, \"av_offset_end_ms\": null";
  }
  std::vector<std::int64_t> latencies;
  // The input's latency pools every stream's latencies before ranking, so its p99 is not an
  // average of the per-stream figures.
  for (const CaptureStream* stream : input.streams) {
    latencies.insert(latencies.end(), stream->timeline.latencies().begin(), stream->timeline.latencies().end());
  }
  return line + ", \"latency_ms\": " + LatencyJson(SummarizeLatencies(std::move(latencies))) + "}";
}

}  // namespace

void PrintSummary(const std::vector<std::unique_ptr<CaptureStream>>& streams) {
  std::printf("summary:\n");
  for (const auto& stream : streams) {
    const StreamStats& s = stream->stats;
    LatencySummary latency = SummarizeLatencies(stream->timeline.latencies());
    if (stream->kind == Kind::kAudio) {
      std::printf("  %-12s %-24s %6llu packets, %4llu dropped", stream->name.c_str(),
                  DescribeFormat(stream->pin.format()).c_str(), static_cast<unsigned long long>(s.delivered()),
                  static_cast<unsigned long long>(s.dropped()));
    } else {
      std::printf("  %-12s %-24s %6llu frames,  %4llu dropped, %6.2f fps", stream->name.c_str(),
                  DescribeFormat(stream->pin.format()).c_str(), static_cast<unsigned long long>(s.delivered()),
                  static_cast<unsigned long long>(s.dropped()), s.rate());
      if (stream->kind != Kind::kPreview) {
        std::printf(", %5.0f kbit/s, %llu key", BitRate(s) / 1000, static_cast<unsigned long long>(s.key_frames()));
      }
    }
    // Presentation times are shown in seconds (10^7 ticks) and p99 in milliseconds.
    std::printf(", pts %.3f-%.3f s, latency p99 %.1f ms\n", s.first_time() / 1e7, s.last_time() / 1e7,
                static_cast<double>(latency.p99) / 1e4);
  }
}

std::string WriteSummary(const std::filesystem::path& path, double machine_seconds,
                         const std::vector<std::unique_ptr<InputCapture>>& inputs,
                         const std::vector<std::unique_ptr<CaptureStream>>& streams) {
  bool raw = false;
  // Raw is true as soon as any stream has a raw file writer.
  for (const auto& stream : streams) raw = raw || stream->raw != nullptr;
  PendingFile file(path);
  {
    // The scope closes the JSON text and checks it before Commit, so a failed write returns early
    // without committing.
    std::ofstream json(file.temp_path());
    json << "{\n  \"machine_seconds\": " << machine_seconds << ",\n  \"inputs\": [\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // Every entry except the last is followed by a comma, which keeps the JSON array valid.
      json << "    " << InputJson(*inputs[i]) << (i + 1 < inputs.size() ? "," : "") << "\n";
    }
    json << "  ],\n  \"streams\": [\n";
    for (std::size_t i = 0; i < streams.size(); ++i) {
      json << "    " << StreamJson(*streams[i], raw) << (i + 1 < streams.size() ? "," : "") << "\n";
    }
    json << "  ]\n}\n";
    json.close();
    if (!json) return "the file could not be written";
  }
  return file.Commit();
}

}  // namespace capture
