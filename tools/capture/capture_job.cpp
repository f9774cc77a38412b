/*
 * Runs one capture session. For each chosen input of the card, and optionally that input's virtual
 * camera, it opens a pin for each wanted stream kind and wires the pin to Y4M, MKV, raw or WAV
 * outputs. OptionsFor decides which data ranges a pin accepts, OpenInput and AttachOutputs build
 * the streams and outputs, and every pin is started on one shared clock handle. While machine time
 * runs, ProgressMeter samples frames, drops and bit rate about every half second. Afterwards all
 * pins are asked to stop before any is waited on, the outputs are closed, and a contact sheet and
 * a summary are written, with each failure setting the exit code to 1 without stopping the rest.
 */
#include "tools/capture/capture_job.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/kernel/wdm.h"
#include "tools/capture/capture_streams.h"
#include "tools/capture/contact_sheet.h"
#include "tools/capture/frame_rate.h"
#include "tools/capture/input_filters.h"
#include "tools/capture/progress_line.h"
#include "tools/capture/summary_report.h"

namespace capture {

namespace {

constexpr LONGLONG kAudioPacketInterval = 320000;  // 32 ms per packet at either rate

// A range matches when the first field of its subformat equals the given code and it carries the
// VIDEOINFO specifier.
bool HasFourCc(const KSDATARANGE& range, ULONG fourCc) {
  return range.SubFormat.Data1 == fourCc && range.Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO;
}
constexpr ULONG kFourCcYv12 = 0x32315659;
constexpr ULONG kFourCcH264 = 0x34363248;
constexpr ULONG kFourCcX264 = 0x34363258;

// FormatSize is tested first, so the picture size is read only from a range large enough to be a
// video range. The height is compared by magnitude because its sign only gives the row order.
bool HasSize(const KSDATARANGE& range, int width, int height) {
  const auto& bitmap = reinterpret_cast<const KS_DATARANGE_VIDEO&>(range).VideoInfoHeader.bmiHeader;
  return range.FormatSize >= sizeof(KS_DATARANGE_VIDEO) && bitmap.biWidth == width && std::abs(bitmap.biHeight) == height;
}

// Builds how a pin of one kind is chosen and read. choose decides which data ranges are
// acceptable, adjust (audio only) narrows the chosen range, and reads_in_flight and read_size
// shape the queued reads.
PinStreamOptions OptionsFor(Kind kind, const ksuser::DeviceInterface& filter, HANDLE clock, const ToolOptions& tool,
                            bool virtualCamera) {
  const unsigned audioRate = tool.audio_rate;
  PinStreamOptions options;
  options.filter_path = filter.path;
  options.clock = clock;
  switch (kind) {
    case Kind::kPreview:
      options.choose = [](const KSDATARANGE& r) { return HasFourCc(r, kFourCcYv12); };
      if (virtualCamera) {
        // The feeder's picture size: a picture of another size would arrive as the no-signal card.
        options.choose = [width = tool.virtual_width, height = tool.virtual_height](const KSDATARANGE& r) {
          return HasFourCc(r, kFourCcYv12) && HasSize(r, width, height);
        };
        options.reads_in_flight = 8;
      }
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
      // A card's audio range is accepted only if it is PCM and its frequency span contains the
      // tool's rate. adjust then narrows it to mono and 16-bit with its maximum at that rate; for
      // example, a range of 8000–48000 with rate 16000 becomes 8000–16000.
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
      if (virtualCamera) {
        // The virtual camera's sound comes as it is fed (48000 Hz stereo): its first PCM range as it is.
        options.choose = [](const KSDATARANGE& r) {
          return r.FormatSize >= sizeof(KSDATARANGE_AUDIO) && r.SubFormat == KSDATAFORMAT_SUBTYPE_PCM;
        };
        options.adjust = nullptr;
      }
      break;
  }
  return options;
}

// Reads the pin's format as a video info header. Callers use it only on video pins.
const KS_BITMAPINFOHEADER& Bitmap(const PinStream& pin) {
  return reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin.format().data())->VideoInfoHeader.bmiHeader;
}

std::string TrackTitle(const CaptureStream& stream) {
  return std::string(KindName(stream.kind)) + " " + DescribeFormat(stream.pin.format());
}

// Connects an opened stream to its input's outputs.
void AttachOutputs(CaptureStream& stream, InputCapture& input, const ToolOptions& options) {
  const std::filesystem::path& out = options.out;
  // A preview stream goes to a Y4mRing sized by preview_frames. Only on a virtual camera does it
  // also get an MKV track, because that input has no encoded streams.
  if (stream.kind == Kind::kPreview) {
    const KS_BITMAPINFOHEADER& bitmap = Bitmap(stream.pin);
    const int width = static_cast<int>(bitmap.biWidth);
    const int height = static_cast<int>(std::abs(bitmap.biHeight));
    Y4mFormat format{width, height, FrameRateOf(stream.frame_duration())};
    input.preview = std::make_unique<Y4mRing>(out / stream.file_name(), format, options.preview_frames);
    if (input.virtual_camera) {
      input.mkv = std::make_unique<MkvWriter>(out / (input.base + ".mkv"));
      stream.mkv_track =
          input.mkv->AddVideoTrack({width, height, stream.frame_duration(), kFourCcYv12}, TrackTitle(stream));
    }
    return;
  }
  // The first non-preview stream of an input creates the MKV file, named after that stream. Later
  // streams of the same input add tracks to that file.
  if (!input.mkv) input.mkv = std::make_unique<MkvWriter>(out / stream.file_name());
  if (stream.kind == Kind::kAudio) {
    const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(stream.pin.format().data());
    // The channel count comes from the negotiated format. With raw set, a WAV file takes the
    // format's rate, channels and bit depth.
    stream.mkv_track = input.mkv->AddAudioTrack({stream.audio_rate(), audio->WaveFormatEx.nChannels}, TrackTitle(stream));
    if (options.raw) {
      stream.raw = std::make_unique<WavFile>(out / stream.raw_file_name(), audio->WaveFormatEx.nSamplesPerSec,
                                             audio->WaveFormatEx.nChannels, audio->WaveFormatEx.wBitsPerSample);
    }
    return;
  }
  const KS_BITMAPINFOHEADER& bitmap = Bitmap(stream.pin);
  stream.mkv_track = input.mkv->AddVideoTrack(
      {static_cast<int>(bitmap.biWidth), static_cast<int>(std::abs(bitmap.biHeight)), stream.frame_duration()},
      TrackTitle(stream));
  if (options.raw) stream.raw = std::make_unique<RawFile>(out / stream.raw_file_name());
}

// A virtual camera delivers what is fed: pictures and sound, no encoded streams.
std::vector<Kind> KindsOf(const ToolOptions& options, bool virtualCamera) {
  std::vector<Kind> kinds;
  if (options.preview) kinds.push_back(Kind::kPreview);
  // Main and sub are added as a pair, and only for a card input.
  if (options.h264 && !virtualCamera) kinds.insert(kinds.end(), {Kind::kMain, Kind::kSub});
  if (options.audio) kinds.push_back(Kind::kAudio);
  return kinds;
}

// A machine service has as many inputs as it publishes filters.
std::vector<int> ChosenInputs(const ToolOptions& options, std::size_t published) {
  // An explicit list of inputs wins. Otherwise a local run uses InputCount inputs and a machine
  // run uses one input per published video filter, numbered from 0.
  if (options.inputs) return *options.inputs;
  std::vector<int> all(options.machine.empty() ? static_cast<std::size_t>(InputCount(options)) : published);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  return all;
}

// Frames of the main stream (else the preview), drops of all streams, and the bit rate of the
// encoded streams and the audio since the last look.
class ProgressMeter {
 public:
  // For each input, this sums the gaps of all its streams and the bytes of its non-preview
  // streams. The rate is the bytes added since the previous call over the seconds elapsed; for
  // example, 500000 new bytes in 0.5 s give 8000 kbit/s.
  std::vector<InputProgress> Measure(const std::vector<std::unique_ptr<InputCapture>>& inputs, double seconds) {
    std::vector<InputProgress> progress;
    for (const auto& input : inputs) {
      InputProgress entry;
      entry.input = input->input;
      entry.virtual_camera = input->virtual_camera;
      std::uint64_t bytes = 0;
      for (const CaptureStream* stream : input->streams) {
        // Each stream's counters are read under its mutex, since Deliver updates them from the
        // pin's callback.
        std::lock_guard<std::mutex> lock(stream->mutex);
        entry.dropped += stream->stats.gaps();
        if (stream->kind == Kind::kMain || (stream->kind == Kind::kPreview && !input->Find(Kind::kMain))) {
          entry.frames = stream->stats.delivered();
        }
        if (stream->kind != Kind::kPreview) bytes += stream->timeline.bytes();
      }
      // An input seen for the first time gets an entry starting at zero, so the first sample
      // counts all bytes since the start.
      std::uint64_t& before = bytes_before_[input.get()];
      double span = seconds - seconds_before_;
      // Two samples at the same time give 0 instead of dividing by zero.
      entry.kbit_per_second = span > 0 ? static_cast<double>(bytes - before) * 8 / 1000 / span : 0;
      before = bytes;
      progress.push_back(entry);
    }
    seconds_before_ = seconds;
    return progress;
  }

 private:
  std::map<const InputCapture*, std::uint64_t> bytes_before_;
  double seconds_before_ = 0;
};

// Builds one contact-sheet tile: the input name in capitals with its stream formats, a signal
// line, the last preview picture and the decoded main picture.
SheetTile TileOf(const InputCapture& input) {
  SheetTile tile;
  for (char c : input.base) tile.title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  CaptureStream* preview = input.Find(Kind::kPreview);
  CaptureStream* main = input.Find(Kind::kMain);
  if (preview != nullptr) tile.title += "  " + DescribeFormat(preview->pin.format());
  if (main != nullptr) tile.title += " | " + DescribeFormat(main->pin.format());
  // The preview is stamped by the card's picture timing; the encoded streams when they complete.
  CaptureStream* timed = preview != nullptr && preview->stats.delivered() > 0 ? preview : main;
  if (timed != nullptr && timed->stats.delivered() > 0) {
    char text[96];
    std::snprintf(text, sizeof text, "SIGNAL %.2f FPS, %llu DROPPED", timed->stats.rate(),
                  static_cast<unsigned long long>(timed->stats.dropped()));
    tile.detail = text;
  } else {
    tile.detail = timed != nullptr ? "NO SIGNAL: NO PICTURES DELIVERED" : "NO VIDEO CAPTURED";
  }
  if (preview != nullptr && input.preview) {
    const KS_BITMAPINFOHEADER& bitmap = Bitmap(preview->pin);
    tile.preview = I420FromYv12(input.preview->last(), static_cast<int>(bitmap.biWidth),
                                static_cast<int>(std::abs(bitmap.biHeight)));
  }
  if (main != nullptr) tile.main = input.main_picture.Decode();
  return tile;
}

// Opens the streams of one input (the card's, or its virtual camera) and attaches their outputs;
// false when a stream could not be opened.
bool OpenInput(InputCapture& input, const ksuser::DeviceInterface* video, const ksuser::DeviceInterface* audio,
               HANDLE clock, const ToolOptions& options, std::vector<std::unique_ptr<CaptureStream>>& streams) {
  // A stream that fails to open is printed and skipped, and the remaining kinds are still opened.
  bool opened = true;
  for (Kind kind : KindsOf(options, input.virtual_camera)) {
    const ksuser::DeviceInterface* filter = kind == Kind::kAudio ? audio : video;
    auto stream = std::make_unique<CaptureStream>();
    stream->kind = kind;
    stream->input = input.input;
    stream->owner = &input;
    stream->name = input.base + " " + KindName(kind);
    std::string failure = filter != nullptr
                              ? stream->pin.Open(OptionsFor(kind, *filter, clock, options, input.virtual_camera))
                              : "the driver published no capture filter for this input";
    if (!failure.empty()) {
      std::printf("  %-12s %s\n", stream->name.c_str(), failure.c_str());
      opened = false;
      continue;
    }
    // Audio statistics get a fixed nominal packet interval.
    if (kind == Kind::kAudio) stream->stats.SetNominalInterval(kAudioPacketInterval);
    AttachOutputs(*stream, input, options);
    std::printf("  %-12s %-24s -> %s\n", stream->name.c_str(), DescribeFormat(stream->pin.format()).c_str(),
                stream->file_name().c_str());
    // The input keeps a plain pointer while streams owns the object, so streams must outlive every
    // use of the input's pointers.
    input.streams.push_back(stream.get());
    streams.push_back(std::move(stream));
  }
  return opened;
}

// Returns nullptr when the number is past the published filters, and OpenInput reports that as no
// capture filter.
const ksuser::DeviceInterface* Nth(const std::vector<ksuser::DeviceInterface>& filters, int number) {
  return static_cast<std::size_t>(number) < filters.size() ? &filters[number] : nullptr;
}

}  // namespace

int RunCaptureJob(tools::MachineClock& time, const ToolOptions& options, const std::atomic<bool>& stop_early) {
  HANDLE clock = nullptr;
  // One clock handle is shared by every pin and is closed only after all pins have stopped.
  ksuser::CreateClock(&clock);
  std::vector<ksuser::DeviceInterface> video = InputFilters(KSCATEGORY_VIDEO);
  std::vector<ksuser::DeviceInterface> audio = InputFilters(KSCATEGORY_AUDIO);
  std::vector<std::unique_ptr<InputCapture>> inputs;
  std::vector<std::unique_ptr<CaptureStream>> streams;
  int exit_code = 0;

  // Card inputs are named chN. Input N uses the Nth video filter and the Nth audio filter by
  // position.
  for (int number : ChosenInputs(options, video.size())) {
    auto input = std::make_unique<InputCapture>();
    input->input = number;
    input->base = "ch" + std::to_string(number);
    if (!OpenInput(*input, Nth(video, number), Nth(audio, number), clock, options, streams)) exit_code = 1;
    inputs.push_back(std::move(input));
  }
  // Virtual cameras come after the card inputs as separate inputs named vchN, found from the card
  // filters with the same number. An input with neither a video nor an audio twin is skipped, and
  // the run fails if no input has one.
  if (options.virtual_cameras) {
    std::size_t cameras = 0;
    for (int number : ChosenInputs(options, video.size())) {
      std::optional<ksuser::DeviceInterface> camera, sound;
      if (const ksuser::DeviceInterface* filter = Nth(video, number)) camera = VirtualTwin(KSCATEGORY_VIDEO, *filter);
      if (const ksuser::DeviceInterface* filter = Nth(audio, number)) sound = VirtualTwin(KSCATEGORY_AUDIO, *filter);
      auto input = std::make_unique<InputCapture>();
      input->input = number;
      input->virtual_camera = true;
      input->base = "vch" + std::to_string(number);
      if (!camera && !sound) {
        std::printf("  %-12s the card publishes no virtual camera for this input\n", input->base.c_str());
        continue;
      }
      ++cameras;
      if (!OpenInput(*input, camera ? &*camera : nullptr, sound ? &*sound : nullptr, clock, options, streams)) {
        exit_code = 1;
      }
      inputs.push_back(std::move(input));
    }
    if (cameras == 0) {
      std::printf("  no chosen input has a virtual camera (CustomVirtualCaptureDeviceProperty is 0 on the machine)\n");
      exit_code = 1;
    }
  }
  // Pins start only after every stream is open and attached. Each delivery is stamped with the
  // machine clock's time.
  for (auto& stream : streams) {
    CaptureStream* target = stream.get();
    stream->pin.Start([target, &time](const Delivery& delivery) { target->Deliver(delivery, time.Now()); });
  }

  ProgressLine progress;
  ProgressMeter meter;
  const sim::SimTime start = time.Now();
  const sim::SimTime end = start + static_cast<sim::SimTime>(options.seconds * sim::kTicksPerSecond);
  while (time.Now() < end && !stop_early.load()) {
    // Waits in steps of at most half a second, never past the end, and redraws the progress line
    // after each step.
    time.Wait(std::min<sim::SimTime>(sim::kTicksPerSecond / 2, end - time.Now()));
    double seconds = static_cast<double>(time.Now() - start) / sim::kTicksPerSecond;
    progress.Show(seconds, meter.Measure(inputs, seconds));
  }
  progress.Finish();
  if (stop_early.load()) std::printf("stopped early; finishing the files\n");
  // All streams end together: ask every one first, then wait for each.
  for (auto& stream : streams) stream->pin.RequestStop();
  for (auto& stream : streams) stream->pin.Stop();
  ksuser::CloseHandle(clock);
  const double machine_seconds = static_cast<double>(time.Now() - start) / sim::kTicksPerSecond;

  // The run fails when no stream was opened, and also when any stream delivered nothing.
  if (streams.empty()) exit_code = 1;
  std::vector<std::string> problems;
  for (auto& stream : streams) {
    // The driver's own drop count, when the pin reports one, is stored in the stream's statistics
    // before the summary is written.
    if (auto drops = stream->pin.dropped_frames()) stream->stats.SetDriverDrops(drops->DropCount);
    if (stream->stats.delivered() == 0) exit_code = 1;
    if (!stream->pin.error().empty()) problems.push_back(stream->name + ": " + stream->pin.error());
    // Raw files are closed before each input's MKV and Y4M files. A close error becomes a problem
    // line and does not stop the other closes.
    if (stream->raw) {
      std::string closed = stream->raw->Close();
      if (!closed.empty()) problems.push_back(stream->raw_file_name() + ": " + closed);
    }
  }
  std::vector<SheetTile> tiles;
  for (auto& input : inputs) {
    const std::string& name = input->base;
    if (input->mkv) {
      std::string closed = input->mkv->Close();
      if (!closed.empty()) problems.push_back(name + ".mkv: " + closed);
    }
    if (input->preview) {
      std::string closed = input->preview->Close();
      if (!closed.empty()) problems.push_back(name + ".y4m: " + closed);
    }
    // Tiles are built after the input's outputs are closed, in input order.
    tiles.push_back(TileOf(*input));
  }
  std::string sheet = WriteContactSheet(options.out / "contact-sheet.png", tiles);
  if (!sheet.empty()) problems.push_back("contact-sheet.png: " + sheet);

  PrintSummary(streams);
  // The summary uses machine_seconds, the clock time from start until all pins stopped, not
  // options.seconds.
  std::string summary = WriteSummary(options.out / "summary.json", machine_seconds, inputs, streams);
  if (!summary.empty()) problems.push_back("summary.json: " + summary);
  for (const std::string& problem : problems) std::printf("  %s\n", problem.c_str());
  // Any printed problem also fails the run.
  if (!problems.empty()) exit_code = 1;
  std::printf("files written to %s\n", options.out.c_str());
  return exit_code;
}

}  // namespace capture
