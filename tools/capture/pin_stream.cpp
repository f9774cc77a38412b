/*
 * Captures from one KS pin through the user-mode door. Open picks the first data range the caller
 * accepts, has the filter intersect it into a format, connects a pin and optionally sets its
 * master clock. Start runs a worker that pauses the pin, queues a ring of reads, runs it, hands
 * each completed read to the sink and resubmits it. Stop raises a flag and waits for the worker,
 * which stops the pin, drains the reads and closes the handles itself. The free functions
 * enumerate filters and ranges and describe formats for listing.
 */
#include "tools/capture/pin_stream.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace capture {

namespace {

// Each wait is bounded, so the worker rechecks the stop flag at least every two seconds.
constexpr DWORD kReadWaitMs = 2000;

// Sets a pin's KS state with one synchronous property call and returns its HRESULT.
HRESULT SetState(HANDLE pin, KSSTATE state) {
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
  ULONG returned = 0;
  return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                    &returned);
}

// KSP_PIN, then a KSMULTIPLE_ITEM holding the caller's one range.
std::vector<std::uint8_t> Intersect(HANDLE filter, ULONG pin_id, const std::vector<std::uint8_t>& range) {
  std::vector<std::uint8_t> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + range.size());
  KSP_PIN pin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, pin_id, {0}};
  // The item's Size counts its own header as well as the range; Count is 1.
  KSMULTIPLE_ITEM items{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + range.size()), 1};
  std::memcpy(request.data(), &pin, sizeof pin);
  std::memcpy(request.data() + sizeof pin, &items, sizeof items);
  std::memcpy(request.data() + sizeof pin + sizeof items, range.data(), range.size());
  ULONG size = 0;
  // This first call has no output buffer and only learns the format's size; a size of 0 means no
  // intersection.
  KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()), nullptr,
                             0, &size);
  if (size == 0) return {};
  std::vector<std::uint8_t> format(size);
  if (KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()),
                                 format.data(), size, &size) != S_OK) {
    return {};
  }
  // The second call may return fewer bytes than first reported, so the format is trimmed to what
  // came back.
  format.resize(size);
  return format;
}

}  // namespace

// One outstanding read: its header (with frame information for video) and its buffer, page memory
// from the door (shared with a machine service, so the picture crosses without a copy).
struct PinStream::Read {
  KS_VIDEO_STREAM_HEADER header{};
  std::uint8_t* buffer = nullptr;
  ULONG extent = 0;
  ksuser::OVERLAPPED overlapped{};
  HANDLE event = nullptr;
  bool in_flight = false;

  // A failed allocation leaves extent 0, and Submit then returns ERROR_NOT_ENOUGH_MEMORY.
  Read(ULONG size, bool video)
      : buffer(static_cast<std::uint8_t*>(
            ksuser::VirtualAlloc(nullptr, size, ksuser::kMemCommit | ksuser::kMemReserve, ksuser::kPageReadWrite))),
        extent(buffer != nullptr ? size : 0) {
    event = ksuser::CreateEventW(true, false);
    overlapped.hEvent = event;
    // Video reads pass the larger header so the driver can fill FrameInfo after the stream header;
    // audio passes only KSSTREAM_HEADER.
    header.StreamHeader.Size = video ? sizeof(KS_VIDEO_STREAM_HEADER) : sizeof(KSSTREAM_HEADER);
  }
  ~Read() {
    ksuser::CloseHandle(event);
    if (buffer != nullptr) ksuser::VirtualFree(buffer, 0, ksuser::kMemRelease);
  }

  // The fields the driver writes are reset before each submission, since the same header serves
  // every round of the ring.
  DWORD Submit(HANDLE pin) {
    if (buffer == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    header.StreamHeader.FrameExtent = extent;
    header.StreamHeader.DataUsed = 0;
    header.StreamHeader.Data = buffer;
    header.StreamHeader.OptionsFlags = 0;
    DWORD result = ksuser::DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, header.StreamHeader.Size,
                                           nullptr, &overlapped);
    // Pending and immediate completion both count as queued; any other result leaves the read
    // idle, which Run treats as a refusal.
    in_flight = result == ERROR_IO_PENDING || result == ERROR_SUCCESS;
    return result;
  }
  // ERROR_SUCCESS when complete, kWaitTimeout while it runs on.
  DWORD Wait(HANDLE pin, DWORD milliseconds) {
    // A timeout leaves in_flight set, so the caller can wait on the same read again.
    if (ksuser::WaitForSingleObject(event, milliseconds) != ksuser::kWaitObject0) return ksuser::kWaitTimeout;
    DWORD bytes = 0;
    in_flight = false;
    return ksuser::GetOverlappedResult(pin, &overlapped, &bytes, false);
  }
};

// A running worker is stopped before the handles are closed; Close does nothing more when Run
// already closed them.
PinStream::~PinStream() {
  if (thread_.joinable()) Stop();
  Close();
}

// The options are kept for Run; a failure returns its reason and leaves the handles opened so far
// for Close.
std::string PinStream::Open(const PinStreamOptions& options) {
  options_ = options;
  if (ksuser::OpenDevice(options.filter_path, &filter_) != ERROR_SUCCESS) return "the filter could not be opened";
  std::vector<std::uint8_t> chosen;
  for (auto& range : PinRanges(filter_, options.pin_id)) {
    // choose sees each range in order until it accepts one; adjust may then rewrite that range
    // before the intersection.
    if (options.choose(*reinterpret_cast<const KSDATARANGE*>(range.data()))) {
      chosen = std::move(range);
      break;
    }
  }
  if (chosen.empty()) return "the pin offers no matching range";
  if (options.adjust) options.adjust(chosen);
  format_ = Intersect(filter_, options.pin_id, chosen);
  if (format_.empty()) return "the intersection found no format";
  // The intersected format's SampleSize becomes the default read size.
  frame_size_ = reinterpret_cast<const KSDATAFORMAT*>(format_.data())->SampleSize;

  std::vector<std::uint8_t> connect(sizeof(KSPIN_CONNECT) + format_.size());
  KSPIN_CONNECT header{};
  header.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
  header.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
  header.PinId = options.pin_id;
  header.Priority = {KSPRIORITY_NORMAL, 1};
  std::memcpy(connect.data(), &header, sizeof header);
  std::memcpy(connect.data() + sizeof header, format_.data(), format_.size());
  // The pin is created from the connect header with the data format placed right after it.
  DWORD created = KsCreatePin(filter_, reinterpret_cast<PKSPIN_CONNECT>(connect.data()), 0, &pin_);
  if (created != ERROR_SUCCESS) {
    char text[64];
    std::snprintf(text, sizeof text, "the pin could not be created (error %lu)", static_cast<unsigned long>(created));
    return text;
  }
  if (options.clock != nullptr) {
    KSPROPERTY master{KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, KSPROPERTY_TYPE_SET};
    HANDLE clock = options.clock;
    ULONG returned = 0;
    if (KsSynchronousDeviceControl(pin_, IOCTL_KS_PROPERTY, &master, sizeof master, &clock, sizeof clock,
                                   &returned) != S_OK) {
      return "the pin refused the master clock";
    }
  }
  return "";
}

void PinStream::Start(DeliverySink sink) {
  // stopped_ exists before the thread does, so Stop can wait on it; Run signals it as its last
  // step.
  stopped_ = ksuser::CreateEventW(true, false);
  stop_requested_ = false;
  thread_ = ksuser::CreateThread([this, sink = std::move(sink)] { Run(sink); });
}

void PinStream::Run(DeliverySink sink) {
  // The reads are queued while the pin is paused, so the first picture or packet of the run finds
  // a buffer waiting: on a paced clock the card does not wait for the application.
  if (SetState(pin_, KSSTATE_PAUSE) != S_OK) error_ = "the pin could not be paused";
  // Read size: the caller's read_size, else the format's sample size, else 64 KiB.
  ULONG extent = options_.read_size != 0 ? options_.read_size : frame_size_ != 0 ? frame_size_ : 65536;
  std::vector<std::unique_ptr<Read>> reads;
  // Queueing stops at the first refused read; the pin is then never run, and the worker goes
  // straight to teardown.
  for (ULONG i = 0; i < options_.reads_in_flight && error_.empty(); ++i) {
    reads.push_back(std::make_unique<Read>(extent, options_.video));
    DWORD submitted = reads.back()->Submit(pin_);
    if (!reads.back()->in_flight) error_ = "a read was refused (error " + std::to_string(submitted) + ")";
  }
  // The pin runs only if every read was queued.
  if (error_.empty() && SetState(pin_, KSSTATE_RUN) != S_OK) error_ = "the pin could not be run";
  // Reads complete in the order they were queued; serve them round the ring.
  for (std::size_t next = 0; !reads.empty() && error_.empty() && !stop_requested_.load();) {
    Read& read = *reads[next];
    DWORD result = read.Wait(pin_, kReadWaitMs);
    if (result == ksuser::kWaitTimeout) continue;
    if (result == ERROR_SUCCESS) {
      // The delivery points into this read's header and buffer, which are resubmitted as soon as
      // sink returns, so the sink must copy anything it keeps.
      sink(Delivery{&read.header.StreamHeader, options_.video ? &read.header.FrameInfo : nullptr, read.buffer});
    }
    // After a stop request, a completed read is not resubmitted, which leaves fewer reads to
    // drain.
    if (!stop_requested_.load()) {
      DWORD submitted = read.Submit(pin_);
      if (!read.in_flight) {
        error_ = "a read was refused (error " + std::to_string(submitted) + ")";
        break;
      }
    }
    next = (next + 1) % reads.size();
  }
  // Dropped-frame counts are read before the pin is stopped.
  if (options_.video) ReadDroppedFrames();
  SetState(pin_, KSSTATE_STOP);
  // Buffers are freed only after every still-queued read has completed.
  for (auto& read : reads) {
    while (read->in_flight && read->Wait(pin_, kReadWaitMs) == ksuser::kWaitTimeout) {
    }
  }
  reads.clear();
  // Handles are closed on the worker before stopped_ is signaled, so Stop returns with the pin
  // already closed.
  Close();
  ksuser::SetEvent(stopped_);
}

void PinStream::ReadDroppedFrames() {
  KSPROPERTY_DROPPEDFRAMES_CURRENT_S value{};
  value.Property = {PROPSETID_VIDCAP_DROPPEDFRAMES, KSPROPERTY_DROPPEDFRAMES_CURRENT, KSPROPERTY_TYPE_GET};
  ULONG returned = 0;
  if (KsSynchronousDeviceControl(pin_, IOCTL_KS_PROPERTY, &value, sizeof value, &value, sizeof value, &returned) ==
      S_OK) {
    dropped_frames_ = value;
  }
}

void PinStream::Stop() {
  stop_requested_ = true;
  if (stopped_ != nullptr) {
    // Waits in two-second slices until Run signals stopped_, then joins the thread and releases
    // the event.
    while (ksuser::WaitForSingleObject(stopped_, kReadWaitMs) != ksuser::kWaitObject0) {
    }
  }
  if (thread_.joinable()) thread_.join();
  if (stopped_ != nullptr) {
    ksuser::CloseHandle(stopped_);
    stopped_ = nullptr;
  }
}

void PinStream::Close() {
  if (pin_ != nullptr) ksuser::CloseHandle(pin_);
  if (filter_ != nullptr) ksuser::CloseHandle(filter_);
  // Both handles are nulled, so a second Close does nothing.
  pin_ = filter_ = nullptr;
}

std::vector<std::vector<std::uint8_t>> PinRanges(HANDLE filter, ULONG pin_id) {
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, pin_id, {0}};
  // One property call into a 64 KiB buffer; a failed call gives no ranges.
  std::vector<std::uint8_t> answer(65536);
  ULONG returned = 0;
  std::vector<std::vector<std::uint8_t>> ranges;
  if (KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, answer.data(),
                                 static_cast<ULONG>(answer.size()), &returned) != S_OK) {
    return ranges;
  }
  const auto* items = reinterpret_cast<const KSMULTIPLE_ITEM*>(answer.data());
  std::size_t offset = sizeof(KSMULTIPLE_ITEM);
  for (ULONG i = 0; i < items->Count && offset < returned; ++i) {
    const auto* range = reinterpret_cast<const KSDATARANGE*>(answer.data() + offset);
    ranges.emplace_back(answer.data() + offset, answer.data() + offset + range->FormatSize);
    // Ranges sit on 8-byte boundaries: after a 92-byte range, the next starts 96 bytes further on.
    offset += (range->FormatSize + 7) & ~std::size_t{7};
  }
  return ranges;
}

std::vector<ksuser::DeviceInterface> CaptureFilters(const GUID& category) {
  std::vector<ksuser::DeviceInterface> filters;
  for (ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(category)) {
    // Interfaces without a reference GUID are left out, since kind and instance come from that
    // GUID.
    if (each.has_reference_guid) filters.push_back(std::move(each));
  }
  // Byte 6 of a reference GUID names the filter's kind (hardware capture below virtual capture),
  // bytes 3-4 its instance: the card's own filters come first in input order, so that filter n is
  // input n whether or not the card also publishes virtual filters.
  auto order = [](const ksuser::DeviceInterface& filter) {
    const auto& bytes = filter.reference_guid.Data4;
    // The kind byte comes first and byte 7 last, so every filter of kind 0x02 sorts before any of
    // kind 0x0A.
    return std::array<UCHAR, 8>{bytes[6], bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[7]};
  };
  std::sort(filters.begin(), filters.end(), [&](const auto& a, const auto& b) { return order(a) < order(b); });
  return filters;
}

std::string FourCcText(ULONG code) {
  std::string text;
  // Least significant byte first: the low byte of the code is the FourCC's first character.
  for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
  return text;
}

std::string DescribeFormat(const std::vector<std::uint8_t>& format) {
  // The layout is chosen by size alone: anything at least as large as the video format is read as
  // video, else as a wave format if it is big enough.
  if (format.size() >= sizeof(KS_DATAFORMAT_VIDEOINFOHEADER)) {
    const auto* video = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data());
    const KS_BITMAPINFOHEADER& bitmap = video->VideoInfoHeader.bmiHeader;
    char text[64];
    std::snprintf(text, sizeof text, "%s %ldx%ld", FourCcText(bitmap.biCompression).c_str(),
                  static_cast<long>(bitmap.biWidth), static_cast<long>(bitmap.biHeight));
    return text;
  }
  if (format.size() >= kWaveFormatExFormatSize) {
    const auto* audio = reinterpret_cast<const KSDATAFORMAT_WAVEFORMATEX*>(format.data());
    char text[64];
    std::snprintf(text, sizeof text, "PCM %u Hz %u-bit %u ch", static_cast<unsigned>(audio->WaveFormatEx.nSamplesPerSec),
                  static_cast<unsigned>(audio->WaveFormatEx.wBitsPerSample),
                  static_cast<unsigned>(audio->WaveFormatEx.nChannels));
    return text;
  }
  // Anything smaller is described only by its size.
  return "format of " + std::to_string(format.size()) + " bytes";
}

}  // namespace capture
