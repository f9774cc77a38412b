/*
 * Keeps copies of the main stream's H.264 access units from the latest key frame on, and decodes
 * them into the last whole picture. Add discards everything whenever a key frame arrives. Decode
 * is const and builds a fresh libavcodec decoder on every call. It feeds all kept units, flushes
 * the decoder and keeps only the last 4:2:0 frame it produced.
 */
#include "tools/capture/h264_last_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <memory>

namespace capture {

namespace {

// Deleters for unique_ptr; the libav free functions take the address of the pointer.
struct CodecContextFree {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Packs the three planes tightly, dropping any line padding. Half-size chroma fits only 4:2:0,
// which is the only kind of frame passed in.
I420Picture Copy(const AVFrame& frame) {
  I420Picture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.data.reserve(static_cast<std::size_t>(frame.width) * frame.height * 3 / 2);
  for (int plane = 0; plane < 3; ++plane) {
    int width = plane == 0 ? frame.width : frame.width / 2;
    int height = plane == 0 ? frame.height : frame.height / 2;
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = frame.data[plane] + static_cast<std::ptrdiff_t>(y) * frame.linesize[plane];
      picture.data.insert(picture.data.end(), row, row + width);
    }
  }
  return picture;
}

}  // namespace

void H264LastPicture::Add(const std::uint8_t* data, std::size_t size, bool key) {
  // Memory grows with the distance between key frames, since every unit after a key frame is kept
  // until the next one.
  if (key) since_key_.clear();
  if (!key && since_key_.empty()) return;  // nothing decodes before the first key frame
  since_key_.emplace_back(data, data + size);
}

I420Picture H264LastPicture::Decode(std::string* error) const {
  auto fail = [error](const char* reason) {
    if (error != nullptr) *error = reason;
    return I420Picture{};
  };
  if (since_key_.empty()) return fail("no key frame was received");
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return fail("libavcodec has no H.264 decoder");
  std::unique_ptr<AVCodecContext, CodecContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) {
    return fail("the H.264 decoder could not be opened");
  }
  I420Picture last;
  auto drain = [&] {
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      // Frames in any other pixel format are skipped; `last` ends up holding the most recent 4:2:0
      // frame.
      if (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) last = Copy(*frame);
      av_frame_unref(frame.get());
    }
  };
  for (const std::vector<std::uint8_t>& unit : since_key_) {
    // If a packet cannot be allocated, feeding stops and the flush below still decodes what was
    // already sent.
    if (av_new_packet(packet.get(), static_cast<int>(unit.size())) < 0) break;
    std::memcpy(packet->data, unit.data(), unit.size());
    avcodec_send_packet(context.get(), packet.get());
    av_packet_unref(packet.get());
    drain();
  }
  // A null packet puts the decoder into draining, so pictures it still holds back come out in the
  // last drain.
  avcodec_send_packet(context.get(), nullptr);
  drain();
  // `error` is written only on failure; on success it is left untouched.
  if (last.empty()) return fail("no picture decoded");
  return last;
}

}  // namespace capture
