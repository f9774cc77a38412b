// Cards started through Plug and Play, reached as a capture application reaches them: filters
// opened by reference GUID, formats from the pins' own intersection, pins created with KsCreatePin,
// states and formats set with property requests. The device objects stay in reach so a test can
// look at what a routine left there. Every test ends with nothing outstanding.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/device_callbacks.h"
#include "driver/core/registry_access.h"
#include "driver/core/stream_context.h"
#include "driver/ks/capture_descriptors.h"
#include "driver/ks/capture_ranges.h"
#include "driver/ks/reference_guid.h"
#include "host/machine_host.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/ks/user/ks_user.h"
#include "tests/support/kernel_fixture.h"

namespace ks_dispatch_test {

using Bytes = std::vector<std::uint8_t>;
using sim::tw5864::BoardConfig;

// Video and audio are separate filters, and each one has its capture pin at id 0.
constexpr ULONG kVideoPinId = 0;
constexpr ULONG kAudioPinId = 0;

// The pipeline operations a pin state change reached, in order.
struct PipelineCall {
  std::string operation;
  StreamContext* stream;
  PKSPIN pin;
};

// Process-wide and guarded by a mutex, because pipeline calls may arrive on other threads. SetUp
// clears it, so each test sees only its own calls.
class PipelineRecorder {
 public:
  static void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // Returns a copy taken under the lock, so callers can iterate without holding it.
  static std::vector<PipelineCall> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  static std::vector<std::string> Operations() {
    std::vector<std::string> names;
    for (const PipelineCall& call : Calls()) names.push_back(call.operation);
    return names;
  }
  static NTSTATUS Record(const char* operation, StreamContext* stream, PKSPIN pin) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({operation, stream, pin});
    return STATUS_SUCCESS;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<PipelineCall> calls_;
};

// Each of the six lambdas records its operation name with the stream and pin and returns success.
// The three trailing members are left null.
inline const StreamPipeline kRecordingPipeline = {
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Create", s, p); },
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Start", s, p); },
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Pause", s, p); },
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Run", s, p); },
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Stop", s, p); },
    [](StreamContext* s, PKSPIN p) { return PipelineRecorder::Record("Destroy", s, p); },
    nullptr,
    nullptr,
    nullptr};

// The reference GUID that picks one filter instance of the video or audio capture kind.
inline GUID VideoFilter(ULONG instance) {
  return FamilyInstanceGuid(instance, GuidClass::kFilter, kKindVideoCapture);
}
inline GUID AudioFilter(ULONG instance) {
  return FamilyInstanceGuid(instance, GuidClass::kFilter, kKindAudioCapture);
}

// Indices into the video pin's ranges.
constexpr int kYv12_704x480 = 0;
constexpr int kYv12_352x240 = 2;
constexpr int kH264_704x480 = 4;
constexpr int kH264_352x240 = 8;
constexpr int kX264_352x240 = 10;

// Takes the index constants above; each gives a pointer into the global range table.
inline const KSDATARANGE* VideoRange(int index) { return &g_VideoCaptureRanges[index].DataRange; }
inline const KSDATARANGE* MonoAudioRange(int index) { return AudioCaptureRanges(0).ranges[index]; }

class CaptureDispatchTest : public testing_support::KernelTest {
 protected:
  // The log and recorder are emptied before the host is built, so a test sees nothing left from an
  // earlier one.
  void SetUp() override {
    KernelTest::SetUp();
    ksim::DebugLog::Clear();
    PipelineRecorder::Clear();
    host_ = std::make_unique<host::CardHost>();
    ASSERT_EQ(host_->load_status(), STATUS_SUCCESS);
  }
  // The order matters. User handles are closed first and the host is torn down next, so the kernel
  // fixture's check for outstanding objects runs only after everything has been released.
  void TearDown() override {
    ksuser::CloseProcessHandles();
    host_.reset();
    KernelTest::TearDown();  // nothing outstanding
  }

  // Plugs a card, writes the settings into its driver key, starts it; the card's pins record
  // their state changes.
  CDevice* StartCard(const BoardConfig& config, const std::vector<std::pair<const char*, ULONG>>& settings = {}) {
    // Settings are written before Start so that the driver can read them while starting. The
    // recording pipeline is swapped in only after the start succeeds. If no card node or no KS
    // device is found, the function returns nullptr.
    ksim::DeviceNode* node = host_->PlugCard(config);
    EXPECT_NE(node, nullptr);
    if (node == nullptr) return nullptr;
    for (const auto& [name, value] : settings) RegistryWriteDwordA(node->pdo, name, value);
    EXPECT_EQ(host_->Start(node), STATUS_SUCCESS);
    // The KS device is the one attached above the card's physical device object.
    PKSDEVICE ks = KsGetDeviceForDeviceObject(node->pdo->AttachedDevice);
    CDevice* device = ks == nullptr ? nullptr : DeviceOf(ks);
    if (device != nullptr) device->m_pStreamPipeline = &kRecordingPipeline;
    return device;
  }

  HANDLE OpenFilter(const GUID& category, const GUID& reference) {
    std::optional<ksuser::DeviceInterface> found = ksuser::FindDeviceInterface(category, reference);
    EXPECT_TRUE(found.has_value());
    if (!found) return nullptr;
    HANDLE filter = nullptr;
    EXPECT_EQ(ksuser::OpenDevice(found->path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    return filter;
  }
  HANDLE OpenVideoFilter(ULONG instance) { return OpenFilter(KSCATEGORY_VIDEO, VideoFilter(instance)); }
  HANDLE OpenAudioFilter(ULONG instance) { return OpenFilter(KSCATEGORY_AUDIO, AudioFilter(instance)); }

  // KSPROPERTY_PIN_DATAINTERSECTION with one caller range; the status as the application sees it.
  HRESULT Intersect(HANDLE filter, ULONG pinId, const KSDATARANGE* range, ULONG outputLength, Bytes* format,
                    ULONG* returned) {
    // Layout of the request: the KSP_PIN header, then a KSMULTIPLE_ITEM counting one item, then
    // the caller's range. The list's size covers its own header plus the range's FormatSize bytes.
    Bytes request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + range->FormatSize);
    KSP_PIN pin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, pinId, {0}};
    KSMULTIPLE_ITEM list{static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + range->FormatSize), 1};
    std::memcpy(request.data(), &pin, sizeof pin);
    std::memcpy(request.data() + sizeof pin, &list, sizeof list);
    std::memcpy(request.data() + sizeof pin + sizeof list, range, range->FormatSize);
    // The output is zero-filled to outputLength bytes. A length of zero passes a null buffer
    // instead.
    format->assign(outputLength, 0);
    return KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()),
                                      format->empty() ? nullptr : format->data(), outputLength, returned);
  }

  // The format the pin proposes for one of its ranges, as an application negotiates it.
  Bytes NegotiatedFormat(HANDLE filter, ULONG pinId, const KSDATARANGE* range) {
    Bytes format;
    ULONG returned = 0;
    // A 512-byte buffer, cut down to the number of bytes the pin actually returned.
    EXPECT_EQ(Intersect(filter, pinId, range, 512, &format, &returned), S_OK);
    format.resize(returned);
    return format;
  }

  // Patches the frame time in place at its offset within KS_DATAFORMAT_VIDEOINFOHEADER. The format
  // must be laid out that way and be at least that long.
  static void SetAvgTimePerFrame(Bytes* format, LONGLONG avgTimePerFrame) {
    std::memcpy(format->data() + offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader.AvgTimePerFrame),
                &avgTimePerFrame, sizeof avgTimePerFrame);
  }

  // KsCreatePin's Win32 answer.
  DWORD CreatePin(HANDLE filter, ULONG pinId, const Bytes& format, HANDLE* pin) {
    // KsCreatePin takes a KSPIN_CONNECT followed directly by the data format: standard streaming
    // interface, any-instance medium, normal priority.
    Bytes connect(sizeof(KSPIN_CONNECT) + format.size());
    KSPIN_CONNECT header{{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0},
                         {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0},
                         pinId,
                         nullptr,
                         {KSPRIORITY_NORMAL, 1}};
    std::memcpy(connect.data(), &header, sizeof header);
    std::memcpy(connect.data() + sizeof header, format.data(), format.size());
    *pin = nullptr;
    return KsCreatePin(filter, reinterpret_cast<PKSPIN_CONNECT>(connect.data()), 0, pin);
  }

  HANDLE CreateVideoPin(HANDLE filter, int rangeIndex, LONGLONG avgTimePerFrame = 0) {
    Bytes format = NegotiatedFormat(filter, kVideoPinId, VideoRange(rangeIndex));
    // A frame time of 0 keeps the one the pin proposed.
    if (avgTimePerFrame != 0) SetAvgTimePerFrame(&format, avgTimePerFrame);
    HANDLE pin = nullptr;
    EXPECT_EQ(CreatePin(filter, kVideoPinId, format, &pin), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  // The state is sent as the property's data buffer. The result is the HRESULT an application
  // would see.
  HRESULT SetState(HANDLE pin, KSSTATE state) {
    KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_SET};
    ULONG returned = 0;
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, &state, sizeof state,
                                      &returned);
  }

  // The format travels as the property's data buffer, whole and unchanged.
  HRESULT SetFormat(HANDLE pin, Bytes format) {
    KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET};
    ULONG returned = 0;
    return KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, format.data(),
                                      static_cast<ULONG>(format.size()), &returned);
  }

  // Reads the extended framing and returns only its first item.
  KS_FRAMING_ITEM Framing(HANDLE pin) {
    KSPROPERTY request{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, KSPROPERTY_TYPE_GET};
    KSALLOCATOR_FRAMING_EX framing{};
    ULONG returned = 0;
    EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &request, sizeof request, &framing,
                                         sizeof framing, &returned),
              S_OK);
    return framing.FramingItem[0];
  }

  // Every handle must close without error, or the test fails.
  static void Close(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles) EXPECT_EQ(ksuser::CloseHandle(handle), static_cast<DWORD>(ERROR_SUCCESS));
  }

  // A slot without a pin gives nullptr; otherwise the pin's context is cast to the video context
  // type.
  static VideoPinContext* VideoPinAt(CDevice* device, ULONG slot) {
    PKSPIN pin = device->m_pVideoPinTable[slot];
    return pin == nullptr ? nullptr : static_cast<VideoPinContext*>(pin->Context);
  }
  static AudioPinContext* AudioPinAt(CDevice* device, ULONG entry) {
    PKSPIN pin = device->m_pAudioPinTable[entry];
    return pin == nullptr ? nullptr : static_cast<AudioPinContext*>(pin->Context);
  }
  // Lists the indices of every non-empty table entry in ascending order, so tests can compare
  // against a fixed vector.
  static std::vector<ULONG> OccupiedVideoSlots(const CDevice* device) {
    std::vector<ULONG> slots;
    for (ULONG s = 0; s < static_cast<ULONG>(kVideoPinTableSize); ++s) {
      if (device->m_pVideoPinTable[s] != nullptr) slots.push_back(s);
    }
    return slots;
  }
  static std::vector<ULONG> OccupiedAudioEntries(const CDevice* device) {
    std::vector<ULONG> entries;
    for (ULONG e = 0; e < static_cast<ULONG>(kAudioPinTableSize); ++e) {
      if (device->m_pAudioPinTable[e] != nullptr) entries.push_back(e);
    }
    return entries;
  }

  std::unique_ptr<host::CardHost> host_;
};

// Wraps a Win32 error as the HRESULT a property request returns, for comparison with SetState and
// SetFormat.
inline constexpr HRESULT HResultOf(DWORD error) { return HResultFromWin32(error); }

// The first range the filter's video pin lists now (its order follows the stored standard).
inline KS_DATARANGE_VIDEO FirstVideoRange(HANDLE filter) {
  // An 8192-byte buffer is asked for the pin's range list. The first range begins straight after
  // the list's KSMULTIPLE_ITEM header and is copied out as a video range.
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, kVideoPinId, {0}};
  Bytes ranges(8192);
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, ranges.data(),
                                       static_cast<ULONG>(ranges.size()), &returned),
            S_OK);
  KS_DATARANGE_VIDEO first;
  std::memcpy(&first, ranges.data() + sizeof(KSMULTIPLE_ITEM), sizeof first);
  return first;
}

}  // namespace ks_dispatch_test
