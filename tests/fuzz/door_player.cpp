// An input is a sequence of operations, each an opcode byte (taken modulo 9) and its argument bytes;
// a missing byte reads as 0, and the input ends when no opcode byte is left.
//
//   0 property   handle, set, id, flags, request length, node id, n + n request bytes,
//                data length, n + n data bytes
//   1 create pin handle (filter), format, n + n x (offset u16, value u32) patches, FormatSize code,
//                pin id, connect options, cut length code
//   2 state      handle (pin), state (>= 0xF0: a u32 follows)
//   3 read       handle (pin), layout, extent code, header size code, wait (x4 ms of machine time)
//   4 close      handle
//   5 ioctl      handle, control code, input length, n + n input bytes, output length
//   6 wait       milliseconds / 4 of machine time
//   7 open       kind (video, audio, crossbar, virtual video, virtual audio), input
//   8 section    the virtual camera's named sections and ids 600-602 (door_sections.h)
//
// A handle byte picks among the handles open in this input (the session's input 0 video filter,
// audio filter and crossbar come first), then a handle closed earlier, then a null handle. A set byte
// below the dictionary's size picks a set every layer knows; others read 16 bytes of GUID. An id
// byte of the custom set picks a row of the shared contract table.
// Lengths come from a table of edge sizes (0, 1, odd, just short, huge).
//
// Machine time passes only while the player waits (a wait, a read's wait, collecting a cancelled
// read), and running pins produce a picture per frame period of it: an input may let at most
// kMachineTimePerInputMs pass, so no input encodes more than a few pictures and the fuzzer keeps
// its pace. Every handle an input opens (filters, pins, events) it closes again; as a filter close
// saves the card's settings, an input opens at most kFilterOpensPerInput filters of its own.
#include "tests/fuzz/door_player.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/ks/standard_property_sets.h"
#include "platform/ks/user/client.h"
#include "shared/custom_property_contract.h"
#include "tests/fuzz/door_input.h"
#include "tests/fuzz/door_sections.h"
#include "tests/fuzz/door_session.h"

namespace door_fuzz {

namespace {

std::atomic<std::uint64_t> g_requests{0};

// Three frame periods at 30 pictures a second.
constexpr DWORD kMachineTimePerInputMs = 100;
constexpr unsigned kFilterOpensPerInput = 3;

// The card's private property set, as the shared contract names it.
constexpr GUID kCustomPropertySet = [] {
  const custom_property::SetGuid& g = custom_property::kSetGuid;
  return GUID{g.Data1, g.Data2, g.Data3, {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                                          g.Data4[6], g.Data4[7]}};
}();

const GUID kSetDictionary[] = {
    KSPROPSETID_Pin,
    KSPROPSETID_Connection,
    KSPROPSETID_Stream,
    KSPROPSETID_Topology,
    KSPROPSETID_Audio,
    KSPROPSETID_CopyProt,
    PROPSETID_VIDCAP_VIDEOPROCAMP,
    PROPSETID_VIDCAP_VIDEODECODER,
    PROPSETID_VIDCAP_VIDEOCOMPRESSION,
    PROPSETID_VIDCAP_DROPPEDFRAMES,
    PROPSETID_VIDCAP_VIDEOCONTROL,
    PROPSETID_VIDCAP_CROSSBAR,
    PROPSETID_MACROVISION_LEVEL,
    kCustomPropertySet,
    KSPROPTYPESETID_General,
    KSINTERFACESETID_Standard,
    KSMEDIUMSETID_Standard,
    GUID_NULL,
};
constexpr unsigned kSetCount = sizeof kSetDictionary / sizeof kSetDictionary[0];

// An id byte: 0xFF reads a 32-bit id; for the custom set others pick a row of the contract table
// (its ids are sparse up to 996), for the other sets they are taken modulo 48.
ULONG PropertyId(Input& in, const GUID& set) {
  std::uint8_t code = in.Byte();
  if (code == 0xFF) return in.U32();
  if (set == kCustomPropertySet) return custom_property::kProperties[code % custom_property::kPropertyCount].Id;
  return code % 48;
}

const ULONG kFlags[] = {
    KSPROPERTY_TYPE_GET,
    KSPROPERTY_TYPE_SET,
    KSPROPERTY_TYPE_BASICSUPPORT,
    KSPROPERTY_TYPE_DEFAULTVALUES,
    KSPROPERTY_TYPE_SETSUPPORT,
    KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY,
    KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY,
    KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_TOPOLOGY,
    KSPROPERTY_TYPE_DEFAULTVALUES | KSPROPERTY_TYPE_TOPOLOGY,
    0,
    KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET,
    KSPROPERTY_TYPE_RELATIONS,
    KSPROPERTY_TYPE_SERIALIZESET,
    KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_BASICSUPPORT,
    KSPROPERTY_TYPE_TOPOLOGY,
};
constexpr unsigned kFlagCount = sizeof kFlags / sizeof kFlags[0];

constexpr std::uint8_t kFill = 0xA5;
template <class T>
void Put(Bytes& buffer, std::size_t offset, const T& value) {
  if (offset + sizeof value <= buffer.size()) std::memcpy(buffer.data() + offset, &value, sizeof value);
}

struct PendingRead {
  ksuser::OVERLAPPED overlapped{};
  Bytes headers;
  std::vector<Bytes> frames;
};

class Player {
 public:
  explicit Player(Session& session) : session_(session), handles_(session.filters().begin(), session.filters().end()) {
    never_ = ksuser::CreateEventW(true, false);
  }

  // Closes what the input opened; every read must come back once its pin is gone (no pin runs
  // then, so the wait costs no pictures).
  ~Player() {
    for (HANDLE handle : handles_) {
      if (!IsSessionFilter(handle)) ksuser::CloseHandle(handle);
    }
    for (const std::unique_ptr<PendingRead>& read : pending_) {
      if (!Collect(*read, 10'000)) Fault("a read stayed pending after every handle of its pin was closed");
      ksuser::CloseHandle(read->overlapped.hEvent);
    }
    ksuser::CloseHandle(never_);
  }

  void Play(Input& in) {
    while (!in.empty()) {
      switch (in.Byte() % 9) {
        case 0: Property(in); break;
        case 1: CreatePin(in); break;
        case 2: SetState(in); break;
        case 3: Stream(in); break;
        case 4: Close(in); break;
        case 5: RawControl(in); break;
        case 6: PassTime(in.Byte()); break;
        case 7: {
          unsigned kind = in.Byte() % Session::kFilterKinds;
          Open(kind, in.Byte());
          break;
        }
        case 8:
          if (std::optional<CameraRequest> request = sections_.Play(in)) CameraProperty(in, *request);
          break;
      }
    }
  }

 private:
  HANDLE PickHandle(Input& in) {
    std::size_t choice = in.Byte() % (handles_.size() + 2);
    if (choice < handles_.size()) return handles_[choice];
    if (choice == handles_.size()) return closed_;
    return nullptr;
  }

  bool IsSessionFilter(HANDLE handle) const {
    const std::array<HANDLE, 3>& filters = session_.filters();
    return std::find(filters.begin(), filters.end(), handle) != filters.end();
  }

  void Open(unsigned kind, unsigned input) {
    if (opens_ == kFilterOpensPerInput) return;
    ++opens_;
    HANDLE handle = nullptr;
    ++g_requests;
    if (ksuser::OpenDevice(session_.FilterPath(kind, input), &handle) == ERROR_SUCCESS) handles_.push_back(handle);
  }

  // A request the door refused must leave the caller's buffer as it was; one it granted never
  // reports more bytes than the buffer holds.
  static void CheckAnswer(const char* what, HRESULT hr, const Bytes& before, const Bytes& after, ULONG returned) {
    if (FAILED(hr) && before != after) {
      Fault(std::string(what) + " refused (" + std::to_string(static_cast<unsigned>(hr)) +
            ") but changed the caller's buffer");
    }
    if (hr == S_OK && returned > after.size()) {
      Fault(std::string(what) + " returned " + std::to_string(returned) + " bytes into a buffer of " +
            std::to_string(after.size()));
    }
  }

  HRESULT Control(HANDLE handle, ULONG code, Bytes& request, Bytes& data, const char* what) {
    Bytes before = data;
    ULONG returned = 0;
    ++g_requests;
    HRESULT hr = KsSynchronousDeviceControl(handle, code, request.empty() ? nullptr : request.data(),
                                            static_cast<ULONG>(request.size()), data.empty() ? nullptr : data.data(),
                                            static_cast<ULONG>(data.size()), &returned);
    CheckAnswer(what, hr, before, data, returned);
    return hr;
  }

  void Property(Input& in) {
    HANDLE handle = PickHandle(in);
    std::uint8_t setCode = in.Byte();
    GUID set = setCode < kSetCount ? kSetDictionary[setCode] : in.Guid();
    ULONG id = PropertyId(in, set);
    std::uint8_t flagCode = in.Byte();
    ULONG flags = flagCode % (kFlagCount + 1) == kFlagCount ? in.U32() : kFlags[flagCode % (kFlagCount + 1)];
    Bytes request(in.Length(), 0);
    KSPROPERTY header{set, id, flags};
    if (!request.empty()) std::memcpy(request.data(), &header, std::min(request.size(), sizeof header));
    Put(request, offsetof(KSP_NODE, NodeId), static_cast<ULONG>(in.Byte()));
    if (request.size() > sizeof(KSP_NODE)) in.Overwrite(request.data() + sizeof(KSP_NODE), request.size() - sizeof(KSP_NODE));
    else in.Overwrite(nullptr, 0);
    Bytes data(in.Length(), kFill);
    in.Overwrite(data.data(), data.size());
    Control(handle, IOCTL_KS_PROPERTY, request, data, "a property request");
  }

  void CameraProperty(Input& in, const CameraRequest& camera) {
    HANDLE handle = PickHandle(in);
    KSPROPERTY header{kCustomPropertySet, camera.id, camera.flags};
    Bytes request(sizeof header);
    std::memcpy(request.data(), &header, sizeof header);
    Bytes data(sizeof camera.value);
    std::memcpy(data.data(), &camera.value, sizeof camera.value);
    Control(handle, IOCTL_KS_PROPERTY, request, data, "a virtual camera request");
  }

  // The connect structure and format of a pin creation, sent as the door's raw request so that it
  // can be truncated anywhere; or through KsCreatePin when its FormatSize is one it would send.
  void CreatePin(Input& in) {
    HANDLE filter = PickHandle(in);
    const std::vector<Bytes>& formats = session_.formats();
    Bytes format = formats[in.Byte() % formats.size()];
    for (unsigned patches = in.Byte() % 8; patches != 0; --patches) {
      std::size_t offset = in.U16() % format.size();
      std::uint32_t value = in.U32();
      std::memcpy(format.data() + offset, &value, std::min<std::size_t>(sizeof value, format.size() - offset));
    }
    ULONG formatSize = static_cast<ULONG>(format.size());
    switch (in.Byte() % 8) {
      case 0: break;
      case 1: formatSize = 0; break;
      case 2: formatSize = sizeof(KSDATAFORMAT) - 1; break;
      case 3: formatSize -= 1; break;
      case 4: formatSize += 1; break;
      case 5: formatSize = 0xFFFFFFFF; break;
      case 6: formatSize = in.U32(); break;
      case 7: formatSize = sizeof(KSDATAFORMAT); break;
    }
    std::memcpy(format.data(), &formatSize, sizeof formatSize);

    std::uint8_t pinCode = in.Byte();
    KSPIN_CONNECT connect{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0},
                          {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0},
                          pinCode == 0xFF ? in.U32() : pinCode % 3,
                          nullptr,
                          {KSPRIORITY_NORMAL, 1}};
    std::uint8_t options = in.Byte();
    if (options & 1) connect.Interface = {kSetDictionary[in.Byte() % kSetCount], in.U32(), in.U32()};
    if (options & 2) connect.Medium = {kSetDictionary[in.Byte() % kSetCount], in.U32(), in.U32()};
    if (options & 4) connect.PinToHandle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(in.U32()));
    if (options & 8) connect.Priority = {in.U32(), in.U32()};

    Bytes buffer(sizeof connect + format.size());
    std::memcpy(buffer.data(), &connect, sizeof connect);
    std::memcpy(buffer.data() + sizeof connect, format.data(), format.size());
    std::uint8_t cut = in.Byte();
    if (cut % 4 == 1) buffer.resize(in.U16() % buffer.size());
    if (cut % 4 == 2) buffer.resize(in.Byte() % sizeof connect);
    if (cut % 4 == 3) buffer.resize(buffer.size() + in.Byte(), kFill);

    HANDLE pin = nullptr;
    ++g_requests;
    if ((options & 16) && formatSize >= sizeof(KSDATAFORMAT) && sizeof connect + formatSize <= buffer.size()) {
      if (KsCreatePin(filter, reinterpret_cast<PKSPIN_CONNECT>(buffer.data()), 0, &pin) != ERROR_SUCCESS) pin = nullptr;
    } else {
      ksim::ks::door::Request request;
      request.operation = ksim::ks::door::Operation::kCreatePin;
      request.handle = ksuser::client::HandleValue(filter);
      request.input = std::move(buffer);
      ksim::ks::door::Reply reply = ksuser::client::Call(std::move(request));
      if (NT_SUCCESS(reply.status)) pin = ksuser::client::ToHandle(reply.handle);
    }
    if (pin != nullptr) handles_.push_back(pin);
  }

  void SetState(Input& in) {
    HANDLE pin = PickHandle(in);
    std::uint8_t code = in.Byte();
    ULONG state = code >= 0xF0 ? in.U32() : code % 4;
    KSPROPERTY header{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    Bytes request(sizeof header);
    std::memcpy(request.data(), &header, sizeof header);
    Bytes data(sizeof state);
    std::memcpy(data.data(), &state, sizeof state);
    Control(pin, IOCTL_KS_PROPERTY, request, data, "a state change");
  }

  // A read (or write) with headers laid out from the input; it runs for a while of machine time,
  // is cancelled, and is collected before its buffers go away.
  void Stream(Input& in) {
    HANDLE pin = PickHandle(in);
    std::uint8_t layout = in.Byte();
    static constexpr ULONG kExtents[] = {0, 1, 7, 4096, 704 * 480 * 3 / 2, 2u << 20};
    ULONG extent = kExtents[in.Byte() % 6];
    std::uint8_t sizeCode = in.Byte();
    DWORD waitMs = in.Byte() * 4u;
    ULONG io = (layout & 0x80) ? IOCTL_KS_WRITE_STREAM : IOCTL_KS_READ_STREAM;

    constexpr ULONG kHeader = sizeof(KSSTREAM_HEADER) + sizeof(KS_FRAME_INFO);
    ULONG headers = 0;
    ULONG length = 0;
    switch (layout % 5) {
      case 0: length = 0; break;
      case 1: length = 1 + sizeCode % (sizeof(KSSTREAM_HEADER) - 1); break;  // tiny
      case 2: headers = 1; length = sizeof(KSSTREAM_HEADER); break;
      case 3: headers = 1; length = kHeader; break;
      case 4: headers = 2; length = 2 * kHeader; break;
    }
    Bytes buffer(length, 0);
    std::vector<Bytes> frames(headers, Bytes(extent, kFill));
    ULONG step = headers == 0 ? 0 : length / headers;
    for (ULONG i = 0; i < headers; ++i) {
      KSSTREAM_HEADER header{};
      switch (sizeCode % 4) {
        case 0: header.Size = step; break;
        case 1: header.Size = 0; break;
        case 2: header.Size = step + 8; break;
        case 3: header.Size = sizeof(KSSTREAM_HEADER) - 8; break;
      }
      header.FrameExtent = extent;
      header.Data = extent == 0 ? nullptr : frames[i].data();
      header.DataUsed = io == IOCTL_KS_WRITE_STREAM ? extent : 0;
      std::memcpy(buffer.data() + i * step, &header, sizeof header);
    }
    auto read = std::make_unique<PendingRead>();
    read->headers = std::move(buffer);
    read->frames = std::move(frames);
    read->overlapped.hEvent = ksuser::CreateEventW(true, false);
    DWORD returned = 0;
    ++g_requests;
    DWORD error = ksuser::DeviceIoControl(pin, io, nullptr, 0, read->headers.empty() ? nullptr : read->headers.data(),
                                          length, &returned, &read->overlapped);
    if (error != ERROR_IO_PENDING) {
      ksuser::CloseHandle(read->overlapped.hEvent);
      return;
    }
    ksuser::WaitForSingleObject(read->overlapped.hEvent, Spend(waitMs));
    ksuser::CancelIo(pin);
    // A buffer the driver already holds may stay with it until the pin stops: it is kept alive
    // and collected when the input's handles close.
    if (!Collect(*read, Spend(1000))) {
      pending_.push_back(std::move(read));
      return;
    }
    ksuser::CloseHandle(read->overlapped.hEvent);
  }

  // What is left of the input's machine time, up to `wanted` milliseconds, now spent.
  DWORD Spend(DWORD wanted) {
    DWORD granted = std::min(wanted, time_left_);
    time_left_ -= granted;
    return granted;
  }

  // Waits (machine time) until the read completed.
  bool Collect(PendingRead& read, DWORD milliseconds) {
    if (ksuser::WaitForSingleObject(read.overlapped.hEvent, milliseconds) != ksuser::kWaitObject0) return false;
    DWORD returned = 0;
    ksuser::GetOverlappedResult(nullptr, &read.overlapped, &returned, true);
    return true;
  }

  void Close(Input& in) {
    HANDLE handle = PickHandle(in);
    ++g_requests;
    ksuser::CloseHandle(handle);
    auto it = std::find(handles_.begin(), handles_.end(), handle);
    if (it != handles_.end()) {
      handles_.erase(it);
      closed_ = handle;
      if (IsSessionFilter(handle)) session_.FilterClosed(handle);
    }
  }

  void RawControl(Input& in) {
    HANDLE handle = PickHandle(in);
    static constexpr ULONG kCodes[] = {IOCTL_KS_ENABLE_EVENT, IOCTL_KS_DISABLE_EVENT, IOCTL_KS_METHOD,
                                       IOCTL_KS_RESET_STATE, IOCTL_KS_PROPERTY,      0};
    std::uint8_t code = in.Byte();
    ULONG io = code % 7 == 6 ? in.U32() : kCodes[code % 7];
    // Stream requests go through the stream operation, which keeps their buffers alive.
    if (io == IOCTL_KS_READ_STREAM || io == IOCTL_KS_WRITE_STREAM) io = 0;
    Bytes request(in.Length(), 0);
    in.Overwrite(request.data(), request.size());
    Bytes data(in.Length(), kFill);
    Control(handle, io, request, data, "a device control");
  }

  void PassTime(std::uint8_t quarterMs) {
    ++g_requests;
    ksuser::WaitForSingleObject(never_, Spend(quarterMs * 4u));
  }

  Session& session_;
  // Declared before the handles, so the filters that mapped them close first.
  Sections sections_;
  std::vector<HANDLE> handles_;
  HANDLE closed_ = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0xDEAD));
  std::vector<std::unique_ptr<PendingRead>> pending_;
  HANDLE never_ = nullptr;  // nobody signals it: waits on it let machine time pass
  DWORD time_left_ = kMachineTimePerInputMs;
  unsigned opens_ = 0;
};

}  // namespace

void PlayRequests(const std::uint8_t* data, std::size_t size) {
  Session& session = Session::Get();
  {
    Input in(data, size);
    Player player(session);
    player.Play(in);
  }
  session.EndInput();
}

std::uint64_t RequestCount() { return g_requests.load(); }

}  // namespace door_fuzz
