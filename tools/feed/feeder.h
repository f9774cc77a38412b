// A feeder of one channel's virtual camera: the pictures of a Y4M file (or the counting pattern)
// and the sound of a WAV file (or a tone), pushed through the channel's two sections, one frame per
// frame period and one block of 1024 frames per block period, on the machine's clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/machine_clock.h"
#include "tools/feed/feed_sections.h"
#include "tools/feed/wav_reader.h"
#include "tools/feed/y4m_reader.h"

namespace feed {

struct FeedSettings {
  unsigned channel = 0;
  std::string video_path;  // Y4M; empty: the pattern
  std::string audio_path;  // WAV; empty: the tone
  unsigned width = 704;    // of the pattern
  unsigned height = 480;
  double tone_hertz = 1000;  // at 48000 Hz
  double seconds = 0;        // 0: the whole file, or 10 s of pattern and tone
  bool loop = false;         // start the file again at its end (until `seconds`)
};

struct FeedReport {
  std::uint64_t frames_pushed = 0;
  std::uint64_t frames_dropped = 0;  // skipped to catch up: the next one was 50 ms overdue as well
  std::uint64_t blocks_pushed = 0;
  std::uint64_t blocks_dropped = 0;
  double seconds = 0;  // machine time fed
  std::string error;   // why the feed ended early, if it did
};

// Called while the feed runs, about once a second of machine time.
using FeedProgress = std::function<void(const FeedReport&)>;

constexpr unsigned kBlockFrames = 1024;      // stereo 16-bit frames per pushed block
constexpr unsigned kPatternRateNum = 30000;  // the pattern runs at 29.97 frames per second
constexpr unsigned kPatternRateDen = 1001;
constexpr double kDefaultSeconds = 10.0;

class Feeder {
 public:
  Feeder() = default;
  ~Feeder();
  Feeder(const Feeder&) = delete;
  Feeder& operator=(const Feeder&) = delete;

  // Opens the sources, finds the channel's virtual camera, checks it is switched on and takes the
  // picture size, creates the two sections and maps them. An empty result means success, else one
  // line saying what is wrong.
  std::string Open(const FeedSettings& settings);
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  unsigned rate_num() const { return rate_num_; }
  unsigned rate_den() const { return rate_den_; }
  unsigned audio_rate() const { return audio_rate_; }
  // Frames the feed will push, counting dropped ones.
  std::uint64_t frame_total() const { return frame_total_; }

  // Pushes until the end of the feed or `stop`; the counts of what went and what was dropped.
  FeedReport Run(tools::MachineClock& clock, const std::atomic<bool>& stop, const FeedProgress& progress = {});
  // Unmaps the sections and closes them; also done by the destructor.
  void Close();

 private:
  std::string FindCamera();
  std::string CheckPictureSize();
  std::string CreateSections();
  std::string MapRefused(bool video, DWORD error) const;
  bool NextFrame(std::uint64_t number);
  bool NextBlock(std::uint64_t number);

  FeedSettings settings_;
  HANDLE filter_ = nullptr;
  bool mapped_ = false;
  Y4mReader y4m_;
  WavReader wav_;
  bool from_y4m_ = false;
  bool from_wav_ = false;
  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned rate_num_ = kPatternRateNum;
  unsigned rate_den_ = kPatternRateDen;
  unsigned audio_rate_ = 48000;
  std::uint64_t frame_total_ = 0;
  std::uint64_t block_total_ = 0;
  FeedSection video_;
  FeedSection audio_;
  std::vector<std::uint8_t> frame_;
  std::vector<std::uint8_t> block_;
  std::string source_error_;
};

}  // namespace feed
