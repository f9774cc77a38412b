// The streams of a capture job and where their data goes: per input one Matroska file (main,
// secondary, audio), the preview Y4M, the last main picture for the contact sheet and, on
// request, the raw files. An input's virtual camera is captured as an input of its own whose
// pictures go into its Matroska file as well.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/capture/h264_last_picture.h"
#include "tools/capture/mkv_writer.h"
#include "tools/capture/pin_stream.h"
#include "tools/capture/stream_files.h"
#include "tools/capture/stream_stats.h"
#include "tools/capture/stream_timeline.h"
#include "tools/capture/y4m_ring.h"

namespace capture {

enum class Kind { kPreview, kMain, kSub, kAudio };
const char* KindName(Kind kind);

struct InputCapture;

// One pin of one input: the pin, its counts and its outputs.
struct CaptureStream {
  Kind kind = Kind::kPreview;
  int input = 0;
  std::string name;
  PinStream pin;
  InputCapture* owner = nullptr;
  int mkv_track = -1;
  std::unique_ptr<StreamFile> raw;

  // Guards everything below, written from the stream's thread, read by progress and summary.
  mutable std::mutex mutex;
  StreamStats stats;
  StreamTimeline timeline;

  // Called on the stream's thread when a read returned at machine time `returned`.
  void Deliver(const Delivery& delivery, std::int64_t returned);
  std::string file_name() const;
  std::string raw_file_name() const;
  int audio_rate() const;
  std::int64_t frame_duration() const;  // video: from the format, 100 ns units
};

struct InputCapture {
  int input = 0;
  bool virtual_camera = false;  // the input's virtual camera rather than the card's input
  std::string base;             // file names: "ch0", or "vch0" for input 0's virtual camera
  std::unique_ptr<MkvWriter> mkv;
  std::unique_ptr<Y4mRing> preview;
  H264LastPicture main_picture;  // fed under the main stream's mutex
  std::vector<CaptureStream*> streams;

  CaptureStream* Find(Kind kind) const {
    for (CaptureStream* stream : streams) {
      if (stream->kind == kind) return stream;
    }
    return nullptr;
  }
};

}  // namespace capture
