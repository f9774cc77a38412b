// Stand-ins for what the pin dispatch and the deferred call hand the encoder: a capture pin with
// its video context, queued buffers with their stream headers, and the arrays of one event.
#pragma once

#include <array>
#include <cstring>
#include <vector>

#include "driver/core/stream_context.h"
#include "driver/pipeline/interrupt_work.h"
#include "platform/ks/ks_media.h"
#include "tests/support/fake_reference_clock.h"

namespace encoder_testing {

constexpr LONGLONG kNtscFrameDuration = 333667;

// An H.264 capture pin on an encoder slot, negotiated at width x height with 24 bits per pixel.
struct FakeEncoderPin {
  KSPIN pin{};
  VideoPinContext context{};

  FakeEncoderPin(CDevice* device, ULONG slot, LONG width, LONG height) {
    pin.Context = &context;
    context.Stream.Device = device;
    context.Stream.Pin = &pin;
    context.Stream.StreamSlot = slot;
    context.Width = width;
    context.Height = height;
    context.BitCount = 24;
    context.FrameSize = static_cast<ULONG>(width * height * 3);
    context.AvgTimePerFrame = kNtscFrameDuration;
  }
  FakeEncoderPin(const FakeEncoderPin&) = delete;
  FakeEncoderPin& operator=(const FakeEncoderPin&) = delete;
  StreamContext* stream() { return &context.Stream; }
};

// One queued buffer: data, the stream header with its frame information, and the clone.
struct FakeBuffer {
  struct Header {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
  };
  std::vector<UCHAR> data;
  Header header{};
  KSSTREAM_POINTER pointer{};

  explicit FakeBuffer(std::size_t size) : data(size, 0xEE) {
    header.header.Size = sizeof(Header);
    header.header.FrameExtent = static_cast<ULONG>(size);
    header.header.Data = data.data();
    pointer.StreamHeader = &header.header;
  }
  FakeBuffer(const FakeBuffer&) = delete;
  FakeBuffer& operator=(const FakeBuffer&) = delete;
  std::vector<UCHAR> Used() const {
    return std::vector<UCHAR>(data.begin(), data.begin() + header.header.DataUsed);
  }
};

// The arrays of one deferred call; out arrays are cleared for every event, as the call does.
struct EventArrays {
  std::array<PKSPIN, kStreamSlots> pins{};
  std::array<PKSSTREAM_POINTER, kStreamSlots> pointers{};
  std::array<PUCHAR, kStreamSlots> destinations{};
  std::array<ULONG, kStreamSlots> lengths{};
  std::array<ULONGLONG, kStreamSlots> sequences{};
  std::array<UCHAR, kStreamSlots> done{};
  std::array<UCHAR, kStreamSlots> discontinuities{};

  InterruptWork Work(CDevice* device) {
    lengths.fill(0);
    sequences.fill(0);
    done.fill(0);
    discontinuities.fill(0);
    return InterruptWork{device,          pins.data(),      pointers.data(), destinations.data(),
                         lengths.data(), sequences.data(), done.data(),     discontinuities.data()};
  }
  void Attach(ULONG slot, FakeEncoderPin& pin) { pins[slot] = &pin.pin; }
  void Queue(ULONG slot, FakeBuffer* buffer) {
    pointers[slot] = buffer != nullptr ? &buffer->pointer : nullptr;
    destinations[slot] = buffer != nullptr ? buffer->data.data() : nullptr;
  }
};

}  // namespace encoder_testing
