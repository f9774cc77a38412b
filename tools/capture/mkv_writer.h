// One input's Matroska file: the main H.264 stream, the secondary H.264 stream as a second video
// track and the PCM audio, every packet stamped with the presentation time the driver gave it
// (the card's clock), muxed by libavformat. Tracks are fed from different threads.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/capture/pending_file.h"

struct AVFormatContext;
struct AVPacket;

namespace capture {

struct VideoTrack {
  int width = 0;
  int height = 0;
  std::int64_t frame_duration = 0;  // 100 ns units; used when the pictures' own times are too few
  std::uint32_t raw_fourcc = 0;     // 0: H.264; else uncompressed 4:2:0 pictures of this FourCC (YV12)
};
struct AudioTrack {
  int sample_rate = 0;
  int channels = 1;
};

// One packet as the driver delivered it; times in 100 ns units of the card's clock.
struct MkvPacket {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int64_t time = 0;
  std::int64_t duration = 0;
  bool key = false;
};

class MkvWriter {
 public:
  explicit MkvWriter(const std::filesystem::path& path);
  ~MkvWriter();
  MkvWriter(const MkvWriter&) = delete;
  MkvWriter& operator=(const MkvWriter&) = delete;

  // Tracks are added before the first packet; each returns its track number.
  int AddVideoTrack(const VideoTrack& track, const std::string& title);
  int AddAudioTrack(const AudioTrack& track, const std::string& title);

  void Write(int track, const MkvPacket& packet);
  // Finishes the file and gives it its name; an empty result means success, else the reason.
  std::string Close();

 private:
  struct Buffered;
  bool ReadyForHeader() const;
  void WriteHeader();
  void AddTrackState(bool video, std::int64_t nominal_duration);
  void Mux(int track, AVPacket* packet);

  std::mutex mutex_;
  PendingFile file_;
  AVFormatContext* context_ = nullptr;
  std::vector<bool> is_video_;
  std::vector<bool> has_parameter_sets_;
  std::vector<std::int64_t> last_time_;
  // The frame rate of a video track comes from its first pictures' presentation times.
  std::vector<std::vector<std::int64_t>> rate_times_;
  std::vector<std::int64_t> nominal_duration_;
  std::vector<std::int64_t> frame_duration_;
  // H.264 tracks need their parameter sets in the header and the rate is measured over the first
  // pictures, so packets wait until every video track has shown both (or a few seconds have
  // gathered).
  std::deque<std::unique_ptr<Buffered>> waiting_;
  bool header_written_ = false;
  std::string error_;
};

}  // namespace capture
