/*
 * Open reads the settings, opens any Y4M and WAV sources, and works out how many frames the feed
 * lasts. It then opens the channel's virtual video filter, checks the picture size against its
 * YV12 ranges, and creates and maps both sections. Run needs a successful Open, which sets
 * `mapped_`. It interleaves frames and audio blocks by their due times on the given clock, writing
 * each into its section and pushing it with a property set. Totals left at kUnbounded are narrowed
 * when a source ends or the video's length fixes the sound's. Close unmaps, closes the sections
 * and releases the filter handle.
 */
#include "tools/feed/feeder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>

#include "platform/kernel/section/shm_name.h"
#include "tools/capture/input_filters.h"
#include "tools/capture/pin_stream.h"

namespace feed {

namespace {

// Marks a total that is not known yet; Run keeps going while either count is below its total.
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();
// How far past its successor's time a frame or block may still go: a busy host wakes the feeder
// late now and then, which costs nothing when the late one follows at once; only a feeder that
// fell further behind skips to catch up.
constexpr std::int64_t kSlack = 500'000;                // 50 ms
constexpr std::int64_t kProgressInterval = 10'000'000;  // a line per second of machine time
constexpr std::uint32_t kFourCcYv12 = 0x32315659;
// Four bytes per stereo 16-bit frame, so a block is 4096 bytes.
constexpr std::size_t kBlockBytes = kBlockFrames * 4;

// The virtual camera of each channel, by the channel's number on its card (on several cards the
// first card with that channel wins).
struct Camera {
  ksuser::DeviceInterface filter;
  unsigned channel;
};

// Only inputs with a virtual twin count. The stable sort keeps card order among equal channel
// numbers, so a search by channel finds the first card's camera.
std::vector<Camera> VirtualCameras(const std::vector<ksuser::DeviceInterface>& inputs) {
  std::vector<Camera> cameras;
  for (const ksuser::DeviceInterface& input : inputs) {
    if (std::optional<ksuser::DeviceInterface> twin = capture::VirtualTwin(KSCATEGORY_VIDEO, input)) {
      cameras.push_back({std::move(*twin), capture::ChannelOnCard(inputs, input)});
    }
  }
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera& a, const Camera& b) { return a.channel < b.channel; });
  return cameras;
}

std::string ChannelList(const std::vector<Camera>& cameras) {
  std::set<unsigned> channels;
  for (const Camera& each : cameras) channels.insert(each.channel);
  std::string list;
  // The set removes duplicates and sorts, so channels 2, 0, 2 give "0, 2".
  for (unsigned channel : channels) list += (list.empty() ? "" : ", ") + std::to_string(channel);
  return list;
}

// Section names are ASCII.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

std::string SizeText(unsigned width, unsigned height) { return std::to_string(width) + "x" + std::to_string(height); }

std::int64_t FrameDue(std::int64_t start, std::uint64_t frame, unsigned num, unsigned den) {
  // Due times are computed from `start` each time rather than added up, so rounding does not
  // drift. At 30000/1001, frame 30 is due at start + 10,010,000 (1.001 s).
  return start + std::llround(static_cast<double>(frame) * 1e7 * den / num);
}

std::int64_t BlockDue(std::int64_t start, std::uint64_t block, unsigned rate) {
  // At 48000 Hz, block 1 is due 1024*1e7/48000 = 213,333.3, rounded to start + 213,333.
  return start + std::llround(static_cast<double>(block) * kBlockFrames * 1e7 / rate);
}

}  // namespace

Feeder::~Feeder() { Close(); }

std::string Feeder::Open(const FeedSettings& settings) {
  settings_ = settings;
  from_y4m_ = !settings.video_path.empty();
  from_wav_ = !settings.audio_path.empty();
  if (from_y4m_) {
    if (std::string problem = y4m_.Open(settings.video_path); !problem.empty()) return problem;
    // A file without one whole picture is refused before anything is mapped.
    if (!y4m_.Read(&frame_)) return y4m_.error().empty() ? settings.video_path + ": holds no frames" : y4m_.error();
    // The read above only tested the file, so Run begins again at its first frame.
    y4m_.Rewind();
    width_ = y4m_.width();
    height_ = y4m_.height();
    rate_num_ = y4m_.rate_num();
    rate_den_ = y4m_.rate_den();
  } else {
    width_ = settings.width;
    height_ = settings.height;
  }
  if (from_wav_) {
    if (std::string problem = wav_.Open(settings.audio_path); !problem.empty()) return problem;
    audio_rate_ = wav_.rate();
  }
  // How long: as asked, else the video file (counted as it is read), else the sound file.
  double seconds = settings.seconds;
  if (seconds <= 0 && !from_y4m_) {
    // With no length given and no video: a 96,000-frame WAV at 48000 Hz gives 2 s; otherwise, or
    // when looping, it is 10 s.
    seconds = from_wav_ && !settings.loop ? static_cast<double>(wav_.frames()) / audio_rate_ : kDefaultSeconds;
  }
  // A video file without --seconds keeps `seconds` at 0 and so stays unbounded until the file
  // ends. 10 s at 30000/1001 is 299.7, rounded to 300 frames.
  frame_total_ = seconds > 0 ? static_cast<std::uint64_t>(std::llround(seconds * rate_num_ / rate_den_)) : kUnbounded;
  // Looping without a length runs until `stop`.
  if (settings.loop && settings.seconds <= 0) frame_total_ = kUnbounded;
  // The sound's length is settled in Run, from the video's.
  block_total_ = kUnbounded;

  // In this order because CheckPictureSize reads ranges through the `filter_` that FindCamera
  // opens.
  if (std::string problem = FindCamera(); !problem.empty()) return problem;
  if (std::string problem = CheckPictureSize(); !problem.empty()) return problem;
  return CreateSections();
}

std::string Feeder::FindCamera() {
  const unsigned channel = settings_.channel;
  const std::vector<ksuser::DeviceInterface> inputs = capture::InputFilters(KSCATEGORY_VIDEO);
  std::vector<Camera> cameras = VirtualCameras(inputs);
  if (cameras.empty()) {
    // No virtual filters: say whether the setting is off or was switched on after the card started.
    if (inputs.empty()) return "the machine publishes no video capture filters";
    HANDLE filter = nullptr;
    ULONG setting = 0;
    // When the first input cannot be opened or read, `setting` stays 0 and the camera is reported
    // as off.
    if (ksuser::OpenDevice(inputs.front().path, &filter) == ERROR_SUCCESS) {
      GetVirtualCameraSetting(filter, &setting);
      ksuser::CloseHandle(filter);
    }
    if ((setting & 0x77FFFFFF) == 0) {
      return "the virtual camera is off: CustomVirtualCaptureDeviceProperty is 0 on this machine (start the "
             "machine service with --virtual-camera)";
    }
    return "CustomVirtualCaptureDeviceProperty was set after the card started: the virtual capture filters "
           "appear when the card starts again";
  }
  auto found = std::find_if(cameras.begin(), cameras.end(), [&](const Camera& c) { return c.channel == channel; });
  if (found == cameras.end()) {
    return "channel " + std::to_string(channel) +
           " has no virtual camera (the machine's virtual cameras are on "
           "channels " +
           ChannelList(cameras) + ")";
  }
  if (DWORD error = ksuser::OpenDevice(found->filter.path, &filter_); error != ERROR_SUCCESS) {
    // Reset so that Close does not close a handle that was never opened.
    filter_ = nullptr;
    return "the virtual video capture filter of channel " + std::to_string(channel) + " could not be opened (error " +
           std::to_string(error) + ")";
  }
  ULONG setting = 0;
  if (GetVirtualCameraSetting(filter_, &setting) != ERROR_SUCCESS || (setting & 0x77FFFFFF) == 0) {
    return "the virtual camera is switched off (CustomVirtualCaptureDeviceProperty is 0): the driver would take "
           "no pushes";
  }
  return "";
}

std::string Feeder::CheckPictureSize() {
  std::string offered;
  // Looks at pin 0's ranges. Ranges that are not YV12, or too short for a video range, are
  // skipped, and the first exact size match succeeds. The height is taken as an absolute value
  // because BITMAPINFOHEADER uses a negative height for top-down pictures.
  for (const std::vector<std::uint8_t>& bytes : capture::PinRanges(filter_, 0)) {
    const auto& range = *reinterpret_cast<const KSDATARANGE*>(bytes.data());
    if (range.SubFormat != MEDIASUBTYPE_YV12 || bytes.size() < sizeof(KS_DATARANGE_VIDEO)) continue;
    const KS_BITMAPINFOHEADER& bitmap =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(bytes.data())->VideoInfoHeader.bmiHeader;
    const unsigned width = static_cast<unsigned>(bitmap.biWidth);
    const unsigned height = static_cast<unsigned>(std::abs(bitmap.biHeight));
    if (width == width_ && height == height_) return "";
    offered += (offered.empty() ? "" : ", ") + SizeText(width, height);
  }
  const std::string what = from_y4m_ ? settings_.video_path + " is " + SizeText(width_, height_) + ","
                                     : "the pattern size " + SizeText(width_, height_) + " is";
  return what + " not a size the virtual camera delivers (YV12 " +
         (offered.empty() ? std::string("sizes unknown") : offered) + ")";
}

std::string Feeder::CreateSections() {
  // YV12 takes 1.5 bytes per pixel: 704x480 needs 506,880 bytes.
  const std::size_t frame_bytes = static_cast<std::size_t>(width_) * height_ * 3 / 2;
  if (!video_.Create(true, settings_.channel, frame_bytes)) return "video section: " + video_.error();
  if (!audio_.Create(false, settings_.channel, kBlockBytes)) return "audio section: " + audio_.error();
  // The header describes the data; the driver logs it when it maps the section.
  video_.SetHeaderWord(0, kFourCcYv12);
  video_.SetHeaderWord(4, width_);
  video_.SetHeaderWord(8, height_);
  video_.SetHeaderWord(12, 12);
  // The frame period in 100 ns units: 30000/1001 gives 333,667.
  video_.SetHeaderQuad(24, static_cast<std::uint64_t>(std::llround(1e7 * rate_den_ / rate_num_)));
  audio_.SetHeaderWord(40, audio_rate_);
  audio_.SetHeaderWord(44, 2);
  audio_.SetHeaderWord(48, 16);
  for (ULONG id : {kVideoProperty, kAudioProperty}) {
    if (DWORD error = SetVirtualCamera(filter_, id, kMap); error != ERROR_SUCCESS) {
      return MapRefused(id == kVideoProperty, error);
    }
    // Set after the first map succeeds, so that Close still sends the unmaps when the audio map is
    // refused.
    mapped_ = true;
  }
  return "";
}

std::string Feeder::MapRefused(bool video, DWORD error) const {
  std::string line = "the driver could not map the " + std::string(video ? "video" : "audio") + " section " +
                     Narrow(SectionName(video, settings_.channel)) + " (error " + std::to_string(error) + ")";
  if (error == ERROR_FILE_NOT_FOUND) {
    // The machine looks the name up among its own user's sections under its own prefix.
    line += ": the machine does not see this feeder's sections; run both as the same user with the same "
            "CAPDRV_SHM_PREFIX (this feeder's is '" + ksim::SharedMemoryPrefix() + "')";
  }
  return line;
}

bool Feeder::NextFrame(std::uint64_t number) {
  // The pattern depends only on `number`. For a file, at its end, it rewinds and reads again only
  // when there was no read error, looping is on and the file gave at least one frame.
  if (!from_y4m_) {
    MakePatternFrame(static_cast<std::uint32_t>(number), width_, height_, &frame_);
    return true;
  }
  if (y4m_.Read(&frame_)) return true;
  source_error_ = y4m_.error();
  if (!source_error_.empty() || !settings_.loop || y4m_.frames_read() == 0 || !y4m_.Rewind()) return false;
  return y4m_.Read(&frame_);
}

bool Feeder::NextBlock(std::uint64_t number) {
  if (!from_wav_) {
    // The tone continues from frame number*1024, so its phase runs on across blocks.
    MakeTone(settings_.tone_hertz, audio_rate_, number * kBlockFrames, kBlockFrames, &block_);
    return true;
  }
  // A short final block of a WAV file is pushed as it is.
  if (wav_.Read(kBlockFrames, &block_) > 0) return true;
  if (!settings_.loop || wav_.frames() == 0 || !wav_.Rewind()) return false;
  return wav_.Read(kBlockFrames, &block_) > 0;
}

FeedReport Feeder::Run(tools::MachineClock& clock, const std::atomic<bool>& stop, const FeedProgress& progress) {
  FeedReport report;
  if (!mapped_) {
    report.error = "the feeder is not open";
    return report;
  }
  // Every due time is measured from this single start.
  const std::int64_t start = clock.Now();
  std::int64_t next_progress = start + kProgressInterval;
  std::uint64_t frame = 0;
  std::uint64_t block = 0;
  // Only the first refusal is recorded, and the loop ends on it through the `report.error` test.
  auto push = [&](ULONG id) {
    DWORD error = SetVirtualCamera(filter_, id, kPush);
    if (error != ERROR_SUCCESS && report.error.empty()) {
      report.error = "the driver refused a push (error " + std::to_string(error) + "): the card may be gone";
    }
    return error == ERROR_SUCCESS;
  };
  while ((frame < frame_total_ || block < block_total_) && !stop.load() && report.error.empty()) {
    const std::int64_t frame_due =
        frame < frame_total_ ? FrameDue(start, frame, rate_num_, rate_den_) : std::numeric_limits<std::int64_t>::max();
    const std::int64_t block_due =
        block < block_total_ ? BlockDue(start, block, audio_rate_) : std::numeric_limits<std::int64_t>::max();
    // Sound goes first only when it is strictly earlier; on a tie the frame goes first.
    if (block_due < frame_due) {
      clock.WaitUntil(block_due);
      // A block whose successor is overdue too is dropped, so the sound keeps its time.
      const bool late = block + 1 < block_total_ && clock.Now() > BlockDue(start, block + 1, audio_rate_) + kSlack;
      // The block is read even when it is late, so a file keeps its place in time. When the source
      // ends, the total shrinks to the count so far and the loop test runs again.
      if (!NextBlock(block)) {
        block_total_ = block;
        continue;
      }
      if (late) {
        ++report.blocks_dropped;
      } else {
        audio_.Write(block_.data(), block_.size());
        if (push(kAudioProperty)) ++report.blocks_pushed;
      }
      ++block;
    } else {
      clock.WaitUntil(frame_due);
      const bool late =
          frame + 1 < frame_total_ && clock.Now() > FrameDue(start, frame + 1, rate_num_, rate_den_) + kSlack;
      if (!NextFrame(frame)) {
        // The video ended: so does the sound, at the same time.
        frame_total_ = frame;
        // Video that ends at frame 300 at 30000/1001 lasts 10.01 s, which at 48000 Hz is 480,480
        // frames, 469.2 blocks, rounded up to 470.
        block_total_ =
            std::min(block_total_, static_cast<std::uint64_t>(std::ceil(static_cast<double>(frame) * rate_den_ /
                                                                        rate_num_ * audio_rate_ / kBlockFrames)));
        continue;
      }
      if (late) {
        ++report.frames_dropped;
      } else {
        video_.Write(frame_.data(), frame_.size());
        if (push(kVideoProperty)) ++report.frames_pushed;
      }
      ++frame;
      // The sound lasts as long as the pictures when both have an end.
      if (frame_total_ != kUnbounded && block_total_ == kUnbounded) {
        block_total_ = static_cast<std::uint64_t>(
            std::ceil(static_cast<double>(frame_total_) * rate_den_ / rate_num_ * audio_rate_ / kBlockFrames));
      }
    }
    const std::int64_t now = clock.Now();
    report.seconds = static_cast<double>(now - start) / 1e7;
    if (progress && now >= next_progress) {
      progress(report);
      // The next report is scheduled from now, not from the previous mark, so a late wake does not
      // cause a burst of reports.
      next_progress = now + kProgressInterval;
    }
  }
  report.seconds = static_cast<double>(clock.Now() - start) / 1e7;
  // A source's read error is reported only when no push failed.
  if (report.error.empty()) report.error = source_error_;
  return report;
}

void Feeder::Close() {
  // `mapped_` and `filter_` are reset, so a second call, such as the destructor's after an
  // explicit Close, sends no more unmaps and closes no handle twice.
  if (mapped_) {
    SetVirtualCamera(filter_, kVideoProperty, kUnmap);
    SetVirtualCamera(filter_, kAudioProperty, kUnmap);
    mapped_ = false;
  }
  video_.Close();
  audio_.Close();
  if (filter_ != nullptr) {
    ksuser::CloseHandle(filter_);
    filter_ = nullptr;
  }
}

}  // namespace feed
