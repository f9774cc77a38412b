/*
 * Writes one Matroska file through libavformat into a temporary file, which Close renames on
 * success or removes on failure. Each track's state lives in parallel vectors indexed by stream
 * index. Until the header is written, packets are buffered in arrival order. Meanwhile, H.264
 * tracks wait for a packet carrying an SPS (copied into extradata), and each video track gathers
 * 32 presentation times for its frame rate. Then the header goes out and the buffer is muxed.
 * Errors are sticky: after the first one, Write ignores everything, and Close reports it.
 */
#include "tools/capture/mkv_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <utility>

#include "tools/capture/frame_rate.h"

namespace capture {

namespace {

// The driver's 100 ns units; packets keep this base until Mux rescales them.
constexpr AVRational kCardTimeBase = {1, 10'000'000};
// Past this many waiting packets the header goes out without the missing parameter sets.
constexpr std::size_t kMaxWaitingPackets = 600;
// Pictures over which a video track's frame rate is measured before the header is written.
constexpr std::uint64_t kRatePictures = 32;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The sequence and picture parameter sets of an Annex B access unit, with their start codes.
std::vector<std::uint8_t> ParameterSets(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> sets;
  std::size_t i = 0;
  auto next_start = [&](std::size_t from) {
    for (std::size_t k = from; k + 3 <= size; ++k) {
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
    }
    return size;
  };
  for (i = next_start(0); i < size;) {
    std::size_t payload = i + 3;
    std::size_t end = next_start(payload);
    std::size_t unit_end = end;
    while (unit_end > payload && data[unit_end - 1] == 0) --unit_end;  // zero bytes of the next start code
    // The low five bits of the first payload byte are nal_unit_type (7 SPS, 8 PPS); a start code
    // at the very end gives type 0.
    int type = payload < size ? data[payload] & 0x1F : 0;
    if (type == 7 || type == 8) {
      static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
      sets.insert(sets.end(), std::begin(kStartCode), std::end(kStartCode));
      sets.insert(sets.end(), data + payload, data + unit_end);
    }
    i = end;
  }
  return sets;
}

// Matches only the four-byte start code that ParameterSets writes, followed by type 7; a PPS alone
// does not count.
bool HasSps(const std::vector<std::uint8_t>& sets) {
  for (std::size_t k = 0; k + 4 < sets.size(); ++k) {
    if (sets[k] == 0 && sets[k + 1] == 0 && sets[k + 2] == 0 && sets[k + 3] == 1 && (sets[k + 4] & 0x1F) == 7) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Owns one packet waiting for the header, so clearing waiting_ frees every unsent packet.
struct MkvWriter::Buffered {
  int track = 0;
  AVPacket* packet = nullptr;
  ~Buffered() { av_packet_free(&packet); }
};

MkvWriter::MkvWriter(const std::filesystem::path& path) : file_(path) {
  // Everything is written to the .part path; the real name comes only from Close.
  int result = avformat_alloc_output_context2(&context_, nullptr, "matroska", file_.temp_path().c_str());
  if (result < 0 || context_ == nullptr) {
    error_ = "the Matroska muxer is missing: " + AvError(result);
    // A null context_ makes every Add and Close return at once, with error_ holding the reason.
    context_ = nullptr;
    return;
  }
  result = avio_open(&context_->pb, file_.temp_path().c_str(), AVIO_FLAG_WRITE);
  // Here context_ stays set, so Close still frees it, while the non-empty error_ makes Write drop
  // every packet.
  if (result < 0) error_ = "cannot open " + file_.temp_path().string() + ": " + AvError(result);
}

MkvWriter::~MkvWriter() {
  // Packets are freed before the context; for a writer never Closed, PendingFile's destructor then
  // removes the temp file.
  waiting_.clear();
  if (context_ != nullptr) {
    avio_closep(&context_->pb);
    avformat_free_context(context_);
  }
}

void MkvWriter::AddTrackState(bool video, std::int64_t nominal_duration) {
  // Appends one entry to each per-track vector, so the stream index returned by Add is also the
  // index into them. Audio tracks start with their parameter sets marked present.
  is_video_.push_back(video);
  has_parameter_sets_.push_back(!video);
  last_time_.push_back(-1);
  rate_times_.emplace_back();
  nominal_duration_.push_back(nominal_duration);
  frame_duration_.push_back(0);
}

int MkvWriter::AddVideoTrack(const VideoTrack& track, const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_ == nullptr) return -1;
  AVStream* stream = avformat_new_stream(context_, nullptr);
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_H264;
  if (track.raw_fourcc != 0) {
    // Planar 4:2:0; the FourCC tells players the plane order (YV12: V before U).
    stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    stream->codecpar->codec_tag = track.raw_fourcc;
    stream->codecpar->format = AV_PIX_FMT_YUV420P;
  }
  stream->codecpar->width = track.width;
  stream->codecpar->height = track.height;
  stream->time_base = kCardTimeBase;
  av_dict_set(&stream->metadata, "title", title.c_str(), 0);
  AddTrackState(true, track.frame_duration);
  // This must follow AddTrackState, which marks every video track as still needing parameter sets.
  if (track.raw_fourcc != 0) has_parameter_sets_.back() = true;  // uncompressed pictures need none
  return stream->index;
}

int MkvWriter::AddAudioTrack(const AudioTrack& track, const std::string& title) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_ == nullptr) return -1;
  AVStream* stream = avformat_new_stream(context_, nullptr);
  AVCodecParameters* parameters = stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_AUDIO;
  parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
  parameters->sample_rate = track.sample_rate;
  av_channel_layout_default(&parameters->ch_layout, track.channels);
  parameters->bits_per_coded_sample = 16;
  parameters->block_align = 2 * track.channels;
  stream->time_base = kCardTimeBase;
  av_dict_set(&stream->metadata, "title", title.c_str(), 0);
  AddTrackState(false, 0);
  return stream->index;
}

void MkvWriter::Write(int track, const MkvPacket& packet) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Errors, unknown track numbers and empty packets are dropped silently.
  if (!error_.empty() || track < 0 || track >= static_cast<int>(is_video_.size()) || packet.size == 0) return;
  if (is_video_[track] && !has_parameter_sets_[track] && !header_written_) {
    // Before the header, H.264 packets that come before the first SPS-bearing one are discarded,
    // not buffered.
    std::vector<std::uint8_t> sets = ParameterSets(packet.data, packet.size);
    if (!HasSps(sets)) return;  // a stream that starts without its parameter sets cannot be decoded until they come
    AVCodecParameters* parameters = context_->streams[track]->codecpar;
    // Extradata must come from av_malloc and be zero-padded past its end; the codec parameters own
    // it from here.
    parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(parameters->extradata, sets.data(), sets.size());
    parameters->extradata_size = static_cast<int>(sets.size());
    has_parameter_sets_[track] = true;
  }
  // Times only move forward within a track, as the muxer requires.
  std::int64_t time = packet.time > last_time_[track] ? packet.time : last_time_[track] + 1;
  // Example: after a packet at 1000, a packet stamped 1000 or 900 is written at 1001.
  last_time_[track] = time;
  // Only times seen before the header feed the frame-rate measurement.
  if (!header_written_) rate_times_[track].push_back(time);

  AVPacket* av_packet = av_packet_alloc();
  if (av_new_packet(av_packet, static_cast<int>(packet.size)) < 0) {
    av_packet_free(&av_packet);
    error_ = "out of memory";
    return;
  }
  std::memcpy(av_packet->data, packet.data, packet.size);
  av_packet->pts = av_packet->dts = time;
  av_packet->duration = packet.duration;
  av_packet->stream_index = track;
  // Every audio packet is marked key; video packets only when the driver flagged them.
  if (packet.key || !is_video_[track]) av_packet->flags |= AV_PKT_FLAG_KEY;

  if (header_written_) {
    Mux(track, av_packet);
    return;
  }
  auto waiting = std::make_unique<Buffered>();
  waiting->track = track;
  waiting->packet = av_packet;
  waiting_.push_back(std::move(waiting));
  // One video track that never shows an SPS holds back every track until 600 packets are waiting.
  if (ReadyForHeader() || waiting_.size() >= kMaxWaitingPackets) WriteHeader();
}

// A raw video track has its sets from the start but still needs 32 pictures; audio tracks never
// hold the header back.
bool MkvWriter::ReadyForHeader() const {
  for (std::size_t track = 0; track < is_video_.size(); ++track) {
    if (!has_parameter_sets_[track]) return false;
    if (is_video_[track] && rate_times_[track].size() < kRatePictures) return false;
  }
  return true;
}

void MkvWriter::WriteHeader() {
  // From here on, Write muxes each packet directly instead of buffering it.
  header_written_ = true;
  for (std::size_t track = 0; track < is_video_.size(); ++track) {
    if (!is_video_[track]) continue;
    FrameRate rate = CompletionFrameRate(rate_times_[track], nominal_duration_[track]);
    // A track whose rate could not be derived keeps frame_duration_ at 0, so Mux leaves its
    // packets' own durations.
    if (rate.num <= 0) continue;
    context_->streams[track]->avg_frame_rate = {static_cast<int>(rate.num), static_cast<int>(rate.den)};
    frame_duration_[track] = FrameDurationOf(rate);
  }
  for (std::vector<std::int64_t>& times : rate_times_) times = {};
  int result = avformat_write_header(context_, nullptr);
  if (result < 0) {
    error_ = "the Matroska header could not be written: " + AvError(result);
    // On failure, the buffered packets are freed unsent.
    waiting_.clear();
    return;
  }
  while (!waiting_.empty()) {
    std::unique_ptr<Buffered> next = std::move(waiting_.front());
    waiting_.pop_front();
    // Buffered packets go out across tracks in the order they arrived.
    Mux(next->track, std::exchange(next->packet, nullptr));
  }
}

void MkvWriter::Mux(int track, AVPacket* packet) {
  if (error_.empty()) {
    if (frame_duration_[track] > 0) packet->duration = frame_duration_[track];
    // Writing the header may replace the stream's time base, so times are rescaled from 100 ns
    // units only here.
    av_packet_rescale_ts(packet, kCardTimeBase, context_->streams[track]->time_base);
    // The call takes over the packet's data and leaves it blank, so the free below releases only
    // the shell.
    int result = av_interleaved_write_frame(context_, packet);
    if (result < 0) error_ = "a packet could not be written: " + AvError(result);
  }
  av_packet_free(&packet);
}

std::string MkvWriter::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context_ == nullptr) return error_;
  // A short capture that never became ready gets its header here, so its buffered packets are
  // still written.
  if (error_.empty() && !header_written_) WriteHeader();
  if (error_.empty()) {
    int result = av_write_trailer(context_);
    if (result < 0) error_ = "the Matroska file could not be finished: " + AvError(result);
  }
  int closed = avio_closep(&context_->pb);
  // A failed close counts only if nothing failed earlier, so the first reason is kept.
  if (closed < 0 && error_.empty()) error_ = "the file could not be written: " + AvError(closed);
  avformat_free_context(context_);
  context_ = nullptr;
  if (!error_.empty()) {
    // The partial file is removed; on success, the result is whatever the rename reports.
    file_.Discard();
    return error_;
  }
  return file_.Commit();
}

}  // namespace capture
