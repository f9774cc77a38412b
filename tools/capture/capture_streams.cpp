#include "tools/capture/capture_streams.h"

namespace capture {

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kPreview: return "preview";
    case Kind::kMain: return "main";
    case Kind::kSub: return "sub";
    case Kind::kAudio: return "audio";
  }
  return "";
}

std::string CaptureStream::file_name() const {
  const std::string& base = owner->base;
  return kind == Kind::kPreview ? base + ".y4m" : base + ".mkv";
}

std::string CaptureStream::raw_file_name() const {
  const std::string& base = owner->base;
  switch (kind) {
    case Kind::kMain: return base + "-main.h264";
    case Kind::kSub: return base + "-sub.h264";
    case Kind::kAudio: return base + ".wav";
    case Kind::kPreview: break;
  }
  return "";
}

int CaptureStream::audio_rate() const {
  const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(pin.format().data());
  return static_cast<int>(audio->WaveFormatEx.nSamplesPerSec);
}

std::int64_t CaptureStream::frame_duration() const {
  const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin.format().data());
  return video->VideoInfoHeader.AvgTimePerFrame;
}

void CaptureStream::Deliver(const Delivery& delivery, std::int64_t returned) {
  std::lock_guard<std::mutex> lock(mutex);
  stats.Count(delivery);
  const KSSTREAM_HEADER& header = *delivery.header;
  const std::size_t size = header.DataUsed;
  if (size == 0) return;
  const bool timed = (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_TIMEVALID) != 0;
  const std::int64_t time = timed ? header.PresentationTime.Time : returned;
  std::int64_t duration = 0;
  if (kind == Kind::kAudio) {
    // 16-bit samples: the packet lasts as long as its samples play.
    const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(pin.format().data());
    std::size_t block = std::max<std::size_t>(audio->WaveFormatEx.nBlockAlign, 1);
    duration = static_cast<std::int64_t>(size / block) * 10'000'000 / std::max(audio_rate(), 1);
  } else {
    duration = (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_DURATIONVALID) ? header.Duration : frame_duration();
  }
  // Video is stamped when the card completes a picture; an audio packet carries the time of
  // its first sample, so the card completed it one packet later.
  timeline.Add(time, size, kind == Kind::kAudio ? time + duration : time, returned);

  const bool key = (header.OptionsFlags & KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT) != 0;
  if (kind == Kind::kPreview) {
    if (owner->preview) owner->preview->Write(delivery.data, size, time);
    // A virtual camera's pictures are what was fed: every one is kept, with its time.
    if (owner->mkv && mkv_track >= 0) owner->mkv->Write(mkv_track, MkvPacket{delivery.data, size, time, duration, true});
  } else {
    if (kind == Kind::kMain) owner->main_picture.Add(delivery.data, size, key);
    if (owner->mkv) owner->mkv->Write(mkv_track, MkvPacket{delivery.data, size, time, duration, key});
  }
  if (raw) raw->Write(delivery.data, size);
}

}  // namespace capture
