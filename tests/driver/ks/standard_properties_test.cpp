// Every id of the standard sets the filters answer, sent through the user-mode door: sizes and
// directions (a refused request leaves the caller's buffer as it was), values tables, answers,
// the scope of each setting and what a set sets in motion.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "driver/hw/tw5864_registers.h"
#include "driver/ks/standard_property_sets.h"
#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {
namespace {

// Win32 errors as they reach the caller through KsSynchronousDeviceControl, wrapped as HRESULTs by
// HResultOf.
constexpr HRESULT kMoreData = HResultOf(ERROR_MORE_DATA);
constexpr HRESULT kInsufficientBuffer = HResultOf(ERROR_INSUFFICIENT_BUFFER);
constexpr HRESULT kInvalidUserBuffer = HResultOf(ERROR_INVALID_USER_BUFFER);
constexpr HRESULT kInvalidFunction = HResultOf(ERROR_INVALID_FUNCTION);
constexpr HRESULT kNotSupported = HResultOf(ERROR_NOT_SUPPORTED);
constexpr HRESULT kInvalidParameter = HResultOf(ERROR_INVALID_PARAMETER);
constexpr HRESULT kNotFound = HResultOf(ERROR_NOT_FOUND);
// Pattern that a refused call must leave untouched in the caller's data buffer.
constexpr std::uint8_t kFill = 0x5C;
// Bit the tests expect ORed onto a stored setting that has been recorded but not yet written to
// the hardware; a value applied at once is stored without it.
constexpr ULONG kPending = 0x08000000;

// Which of the fixture's handles an item is sent to; HandleFor maps each value to a handle.
enum class Object { kVideoFilter, kVideoPin, kAudioNode, kCrossbar };

// One property id with its smallest accepted request and data lengths and the directions that
// basic support must report; minData 0 marks a reply of variable length, for which the size query
// is skipped.
struct Item {
  const char* name;
  Object object;
  GUID set;
  ULONG id;
  ULONG minProperty;
  ULONG minData;
  bool get;
  // Trailing underscore because set already names the GUID member.
  bool set_;
};

// Node items use 40 and 32 because a node request is a KSNODEPROPERTY_AUDIO_CHANNEL (40 bytes) or
// a KSNODEPROPERTY (32); the copy-protection items need only the 24-byte KSPROPERTY and answer a
// single ULONG.
const Item kItems[] = {
    {"brightness", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOPROCAMP, 0, 40, 40, true, true},
    {"contrast", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOPROCAMP, 1, 40, 40, true, true},
    {"hue", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOPROCAMP, 2, 40, 40, true, true},
    {"saturation", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOPROCAMP, 3, 40, 40, true, true},
    {"sharpness", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOPROCAMP, 4, 40, 40, true, true},
    {"control caps", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCONTROL, 0, 32, 32, true, false},
    {"actual frame rate", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCONTROL, 1, 56, 56, true, false},
    {"frame rates", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCONTROL, 2, 40, 0, true, false},
    {"control mode", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCONTROL, 3, 32, 32, true, true},
    {"decoder caps", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEODECODER, 0, 40, 40, true, false},
    {"decoder standard", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEODECODER, 1, 32, 32, true, true},
    {"decoder status", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEODECODER, 2, 32, 32, true, false},
    {"output enable", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEODECODER, 3, 32, 32, true, true},
    {"vcr timing", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEODECODER, 4, 32, 32, true, true},
    {"compression info", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 0, 48, 48, true, false},
    {"key-frame rate", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 1, 32, 32, true, true},
    {"p frames", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 2, 32, 32, true, true},
    {"quality", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 3, 32, 32, true, true},
    {"override key frame", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 4, 32, 32, true, true},
    {"override frame size", Object::kVideoFilter, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 5, 32, 32, true, true},
    {"pin compression info", Object::kVideoPin, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 0, 48, 48, true, false},
    {"pin key-frame rate", Object::kVideoPin, PROPSETID_VIDCAP_VIDEOCOMPRESSION, 1, 32, 32, true, true},
    {"macrovision", Object::kVideoFilter, KSPROPSETID_CopyProt, 5, 24, 4, true, false},
    {"macrovision level", Object::kVideoFilter, PROPSETID_MACROVISION_LEVEL, 0, 24, 4, true, false},
    {"volume level", Object::kAudioNode, KSPROPSETID_Audio, 4, 40, 4, true, true},
    {"cpu resources", Object::kAudioNode, KSPROPSETID_Audio, 33, 32, 4, true, true},
    {"crossbar caps", Object::kCrossbar, PROPSETID_VIDCAP_CROSSBAR, 0, 32, 32, true, false},
    {"crossbar pin info", Object::kCrossbar, PROPSETID_VIDCAP_CROSSBAR, 1, 64, 64, true, false},
    {"crossbar can route", Object::kCrossbar, PROPSETID_VIDCAP_CROSSBAR, 2, 40, 40, true, false},
    {"crossbar route", Object::kCrossbar, PROPSETID_VIDCAP_CROSSBAR, 3, 40, 40, true, true},
};

class StandardPropertiesTest : public CaptureDispatchTest {
 protected:
  // The two registry values are handed to StartCard before the card starts; the crossbar test
  // relies on the crossbar interface they give.
  void StartDefaultCard() {
    device_ = StartCard(BoardConfig::FourInput(),
                        {{"CustomCrossbarEnableProperty", 1}, {"CustomAnalogAudioDirectSoundPatchProperty", 3}});
    ASSERT_NE(device_, nullptr);
    video_ = OpenVideoFilter(1);
    audio_ = OpenAudioFilter(1);
    // Only crossbar interfaces that carry a reference GUID are opened; the check after the loop
    // needs at least one.
    for (const ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR)) {
      if (each.has_reference_guid) {
        ASSERT_EQ(ksuser::OpenDevice(each.path, &crossbar_), static_cast<DWORD>(ERROR_SUCCESS));
      }
    }
    ASSERT_NE(crossbar_, nullptr);
    // A second filter of input 0 streams the main H.264 format: its pin answers compression.
    compressed_ = OpenVideoFilter(1);
    // The pin is created with the H.264 704x480 range, so this filter and its pin are the ones
    // that answer compression properties; video_ has no such pin.
    compressedPin_ = CreateVideoPin(compressed_, kH264_704x480);
  }

  HANDLE HandleFor(Object object) const {
    switch (object) {
      case Object::kVideoFilter: return video_;
      case Object::kVideoPin: return compressedPin_;
      case Object::kAudioNode: return audio_;
      case Object::kCrossbar: return crossbar_;
    }
    // Reached only for a value outside the enum.
    return nullptr;
  }

  // A request of `requestLength` bytes whose header names the item; node requests name node 1.
  static Bytes RequestFor(const GUID& set, ULONG id, ULONG flags, ULONG requestLength, bool node) {
    // The buffer is first made at least as large as KSP_NODE so the node id can be written at its
    // offset, then cut to requestLength; a short node request thus loses the id bytes instead of
    // being written past its end.
    Bytes request(std::max<ULONG>(requestLength, sizeof(KSP_NODE)), 0);
    // Node requests also carry the topology flag, which marks the request as a KSP_NODE.
    KSPROPERTY header{set, id, flags | (node ? KSPROPERTY_TYPE_TOPOLOGY : 0)};
    std::memcpy(request.data(), &header, sizeof header);
    if (node) {
      ULONG nodeId = 1;
      std::memcpy(request.data() + offsetof(KSP_NODE, NodeId), &nodeId, sizeof nodeId);
    }
    request.resize(requestLength);
    return request;
  }

  static HRESULT Send(HANDLE handle, Bytes& request, Bytes& data, ULONG* returned) {
    // An empty data vector is sent as a null pointer with length 0, which is how the size queries
    // below are made.
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, request.data(), static_cast<ULONG>(request.size()),
                                      data.empty() ? nullptr : data.data(), static_cast<ULONG>(data.size()), returned);
  }

  // A structure request (header first, then fields) sent as both request and data.
  template <class T>
  HRESULT Exchange(HANDLE handle, ULONG flags, T* value, ULONG* returned = nullptr) {
    // The flags go into the struct's own header because the same bytes serve as both request and
    // reply.
    value->Property.Flags = flags;
    ULONG bytes = 0;
    // returned falls back to a local so callers that don't need it may leave it out.
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, value, sizeof *value, value, sizeof *value,
                                      returned != nullptr ? returned : &bytes);
  }

  ULONG ProcAmp(HANDLE filter, ULONG id) {
    KSPROPERTY_VIDEOPROCAMP_S value{{PROPSETID_VIDCAP_VIDEOPROCAMP, id, 0}, 0, 0, 0};
    // EXPECT rather than ASSERT, because gtest's ASSERT_* cannot be used in a function that
    // returns a value.
    EXPECT_EQ(Exchange(filter, KSPROPERTY_TYPE_GET, &value), S_OK);
    // Read back as ULONG so it compares directly with unsigned expectations.
    return static_cast<ULONG>(value.Value);
  }
  HRESULT SetProcAmp(HANDLE filter, ULONG id, LONG v) {
    KSPROPERTY_VIDEOPROCAMP_S value{{PROPSETID_VIDCAP_VIDEOPROCAMP, id, 0}, v, 0, 0};
    return Exchange(filter, KSPROPERTY_TYPE_SET, &value);
  }
  HRESULT SetDecoder(HANDLE filter, ULONG id, ULONG v) {
    KSPROPERTY_VIDEODECODER_S value{{PROPSETID_VIDCAP_VIDEODECODER, id, 0}, v};
    return Exchange(filter, KSPROPERTY_TYPE_SET, &value);
  }
  HRESULT SetCompression(HANDLE handle, ULONG id, LONG v) {
    // StreamIndex is 0 in every set made through this helper.
    KSPROPERTY_VIDEOCOMPRESSION_S value{{PROPSETID_VIDCAP_VIDEOCOMPRESSION, id, 0}, 0, v};
    return Exchange(handle, KSPROPERTY_TYPE_SET, &value);
  }

  // The first range of the video pin, as the pin lists it now.
  std::pair<LONG, LONG> FirstVideoRangeSize(HANDLE filter) {
    // The range list is read at call time, so the result shows how the current decoder standard
    // orders it.
    const KS_DATARANGE_VIDEO first = FirstVideoRange(filter);
    return {first.VideoInfoHeader.bmiHeader.biWidth, first.VideoInfoHeader.bmiHeader.biHeight};
  }

  CDevice* device_ = nullptr;
  HANDLE video_ = nullptr;
  HANDLE audio_ = nullptr;
  HANDLE crossbar_ = nullptr;
  HANDLE compressed_ = nullptr;
  HANDLE compressedPin_ = nullptr;
};

// For each item, in order: set support, basic support, a size query, then a series of calls that
// must each be refused without writing data and with returned reset to 0.
TEST_F(StandardPropertiesTest, EveryIdAnswersItsSizesAndDirectionsAndARefusalTouchesNothing) {
  StartDefaultCard();
  for (const Item& item : kItems) {
    SCOPED_TRACE(item.name);
    HANDLE handle = HandleFor(item.object);
    bool node = item.object == Object::kAudioNode;
    // Preset to a value none of the calls report, so a call that leaves it alone shows up.
    ULONG returned = 0xFFFF;

    // Set support: the set is there.
    Bytes request = RequestFor(item.set, item.id, KSPROPERTY_TYPE_SETSUPPORT, item.minProperty, node);
    Bytes none;
    // Set support is asked with no data buffer and must succeed.
    EXPECT_EQ(Send(handle, request, none, &returned), S_OK);

    // Basic support in one ULONG: the directions.
    request = RequestFor(item.set, item.id, KSPROPERTY_TYPE_BASICSUPPORT, item.minProperty, node);
    Bytes access(sizeof(ULONG), 0);
    // One ULONG of data is enough for basic support to report the access flags alone.
    ASSERT_EQ(Send(handle, request, access, &returned), S_OK);
    ULONG flags = 0;
    std::memcpy(&flags, access.data(), sizeof flags);
    EXPECT_EQ((flags & KSPROPERTY_TYPE_GET) != 0, item.get);
    EXPECT_EQ((flags & KSPROPERTY_TYPE_SET) != 0, item.set_);

    // A size query: no data buffer.
    if (item.minData != 0) {
      request = RequestFor(item.set, item.id, KSPROPERTY_TYPE_GET, item.minProperty, node);
      returned = 0;
      EXPECT_EQ(Send(handle, request, none, &returned), kMoreData);
      // The size query reports exactly minData, the length that the short-data refusal below cuts
      // by one.
      EXPECT_EQ(returned, item.minData);
    }

    // Refusals: one byte short of the data or of the request, and the direction not offered.
    struct Refusal {
      const char* what;
      ULONG flags;
      ULONG requestLength;
      ULONG dataLength;
      HRESULT expected;
    };
    std::vector<Refusal> refusals;
    // minData above 1 keeps the short length nonzero, since 0 bytes would be a size query: for
    // minData 4, 3 bytes give ERROR_INSUFFICIENT_BUFFER while 0 bytes give ERROR_MORE_DATA.
    if (item.minData > 1) {
      refusals.push_back({"short data", KSPROPERTY_TYPE_GET, item.minProperty, item.minData - 1, kInsufficientBuffer});
    }
    // Cut only where the request is longer than a bare KSPROPERTY and is not a node request; the
    // data buffer of at least 64 bytes rules out a short buffer as the cause.
    if (item.minProperty > sizeof(KSPROPERTY) && !node) {
      refusals.push_back({"short request", KSPROPERTY_TYPE_GET, item.minProperty - 1, std::max(item.minData, 64u),
                          kInvalidUserBuffer});
    }
    // Only read-only items are probed with a set.
    if (!item.set_) refusals.push_back({"set", KSPROPERTY_TYPE_SET, item.minProperty, 64, kInvalidFunction});
    // Every item also gets a get for id 77, which none of these sets lists.
    refusals.push_back({"unknown id", KSPROPERTY_TYPE_GET, item.minProperty, 64, kNotFound});
    for (const Refusal& r : refusals) {
      SCOPED_TRACE(r.what);
      // The unknown-id row is recognised by its name, and it is the only row that swaps the id for
      // 77.
      request = RequestFor(item.set, std::string(r.what) == "unknown id" ? 77 : item.id, r.flags, r.requestLength,
                           node);
      Bytes data(r.dataLength, kFill);
      returned = 0xFFFF;
      EXPECT_EQ(Send(handle, request, data, &returned), r.expected);
      // The data must still hold the fill pattern, and returned must have gone from 0xFFFF to 0.
      EXPECT_EQ(data, Bytes(r.dataLength, kFill));
      EXPECT_EQ(returned, 0u);
    }
  }
}

TEST_F(StandardPropertiesTest, PictureControlsAnswerRangesAndDefaultsAndReachTheDecoderBeforeTheSetReturns) {
  StartDefaultCard();
  // Basic support: the stepping range; default values: the default.
  struct Description {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    KSPROPERTY_STEPPING_LONG range;
  } support{};
  KSPROPERTY request{PROPSETID_VIDCAP_VIDEOPROCAMP, KSPROPERTY_VIDEOPROCAMP_CONTRAST, KSPROPERTY_TYPE_BASICSUPPORT};
  ULONG returned = 0;
  ASSERT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, &support, sizeof support,
                                       &returned),
            S_OK);
  EXPECT_EQ(support.description.PropTypeSet.Id, VT_UI4);
  EXPECT_EQ(support.header.MembersFlags, KSPROPERTY_MEMBER_RANGES);
  EXPECT_EQ(support.range.SteppingDelta, 1u);
  EXPECT_EQ(support.range.Bounds.UnsignedMinimum, 0u);
  // Contrast takes values from 0 to 255 in steps of 1.
  EXPECT_EQ(support.range.Bounds.UnsignedMaximum, 255u);
  // A default-values reply has the same description and header followed by one ULONG.
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    ULONG value;
  } defaults{};
  // Indexed by id 0 to 4, in the order of the procamp items in kItems: brightness, contrast, hue,
  // saturation, sharpness.
  const ULONG kDefaults[] = {128, 100, 128, 128, 16};
  for (ULONG id = 0; id < 5; ++id) {
    request = {PROPSETID_VIDCAP_VIDEOPROCAMP, id, KSPROPERTY_TYPE_DEFAULTVALUES};
    ASSERT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, &defaults,
                                         sizeof defaults, &returned),
              S_OK);
    EXPECT_EQ(defaults.value, kDefaults[id]);
    // A get right after start returns the same value as the default-values reply.
    EXPECT_EQ(ProcAmp(video_, id), kDefaults[id]);  // the registry's defaults
  }

  // A new value reaches input 0's decoder at once; input 1 keeps its own.
  ASSERT_EQ(SetProcAmp(video_, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 200), S_OK);
  // The decoder register holds 200 − 128 = 72 once SetProcAmp returns, so the byte written is the
  // value offset by 128.
  EXPECT_EQ(host_->card(0).IndirectRegister(0x28), static_cast<std::uint8_t>(200 - 128));
  EXPECT_EQ(device_->m_nAnalogVideoProcAmpBrightnessProperty[0], 200u);  // applied: marks cleared
  HANDLE input1 = OpenVideoFilter(2);
  EXPECT_EQ(ProcAmp(input1, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS), 128u);
  EXPECT_EQ(ProcAmp(video_, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS), 200u);

  // The same value again keeps a pending mark and leaves the decoder alone.
  device_->m_nAnalogVideoProcAmpBrightnessProperty[0] = 200;
  // Empties the card's register access log so only this set's accesses are checked.
  host_->card(0).ClearRecord();
  ASSERT_EQ(SetProcAmp(video_, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 200), S_OK);
  // An unchanged value gets the pending bit instead of a write.
  EXPECT_EQ(device_->m_nAnalogVideoProcAmpBrightnessProperty[0], 200u | kPending);
  // Only the decoder's port counts: the service thread's watchdog kicks on the GPIO bus run on
  // their own schedule and may fall in this window.
  const std::vector<sim::tw5864::RegisterAccess> accesses = host_->card(0).Accesses();
  EXPECT_TRUE(std::none_of(accesses.begin(), accesses.end(), [](const sim::tw5864::RegisterAccess& access) {
    return access.offset == tw5864::kIndirectControl || access.offset == tw5864::kIndirectData;
  }));
  Close({input1});
}

TEST_F(StandardPropertiesTest, APictureControlSetOnASleepingCardWaitsForTheNextStart) {
  StartDefaultCard();
  ksim::DeviceNode* node = host_->node(0);
  // D3 puts the card to sleep before the set.
  ASSERT_EQ(host_->pnp().SetPower(node, PowerDeviceD3), STATUS_SUCCESS);
  ASSERT_EQ(SetProcAmp(video_, KSPROPERTY_VIDEOPROCAMP_HUE, 140), S_OK);  // returns at once, no deadlock
  // While the card sleeps, the hue is stored with the pending bit.
  EXPECT_EQ(device_->m_nAnalogVideoProcAmpHueProperty[0], 140u | kPending);
  ASSERT_EQ(host_->pnp().SetPower(node, PowerDeviceD0), STATUS_SUCCESS);
  // After the return to D0 the hue reads back as 140, without the bit.
  EXPECT_EQ(ProcAmp(video_, KSPROPERTY_VIDEOPROCAMP_HUE), 140u);
}

TEST_F(StandardPropertiesTest, VideoControlAnswersTheRatesOfTheDecoderStandard) {
  StartDefaultCard();
  // StreamIndex 3 and RangeIndex 4 are arbitrary inputs; the 704x480 dimensions match the default
  // range.
  KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S rate{{PROPSETID_VIDCAP_VIDEOCONTROL, 1, 0}, 3, 4, {704, 480}, 0, 0};
  ASSERT_EQ(Exchange(video_, KSPROPERTY_TYPE_GET, &rate), S_OK);
  // Both rates equal the AvgTimePerFrame of the 704x480 YV12 format.
  EXPECT_EQ(rate.CurrentActualFrameRate, 166833);
  EXPECT_EQ(rate.CurrentMaxAvailableFrameRate, 166833);
  EXPECT_EQ(rate.StreamIndex, 3u);  // echoed
  EXPECT_EQ(rate.Dimensions.cx, 704);

  struct Case {
    ULONG standard;
    ULONG flexible;
    ULONG count;
    LONGLONG first;
    LONGLONG last;
  };
  // Each row holds a decoder standard, the flexible-rate setting, the expected number of rates,
  // and the first and last entries of the list.
  const Case cases[] = {{1, 0, 30, 10010010, 333667}, {0x10, 0, 25, 10000000, 400000}, {1, 1, 30, 10000000, 333333}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    // Written straight into the device fields, bypassing the property path, so only the list reply
    // is under test.
    device_->m_nAnalogVideoDecoderStandardProperty = c.standard;
    device_->m_nCustomAnalogVideoFlexibleFpsPatchProperty = c.flexible;
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S request{{PROPSETID_VIDCAP_VIDEOCONTROL, 2, KSPROPERTY_TYPE_GET}, 0, 0, {}};
    ULONG returned = 0;
    EXPECT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, nullptr, 0, &returned),
              kMoreData);
    // KSMULTIPLE_ITEM (Size and Count, 8 bytes) followed by one 8-byte LONGLONG per rate: 30 rates
    // give 8 + 240 = 248 bytes, 25 give 208.
    ULONG size = 8 + 8 * c.count;
    EXPECT_EQ(returned, size);
    Bytes shortList(size - 1, kFill);  // too short: answered as a size query, nothing written
    // Unlike the fixed-size items, where one byte short gives ERROR_INSUFFICIENT_BUFFER, a short
    // list buffer gets ERROR_MORE_DATA.
    EXPECT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, shortList.data(),
                                         size - 1, &returned),
              kMoreData);
    EXPECT_EQ(shortList, Bytes(size - 1, kFill));
    Bytes list(size);
    ASSERT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, list.data(), size,
                                         &returned),
              S_OK);
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, list.data(), sizeof header);
    EXPECT_EQ(header.Count, c.count);
    EXPECT_EQ(header.Size, size);
    LONGLONG first = 0;
    LONGLONG last = 0;
    std::memcpy(&first, list.data() + 8, 8);
    // The last rate sits in the final 8 bytes.
    std::memcpy(&last, list.data() + size - 8, 8);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
}

TEST_F(StandardPropertiesTest, TheDecoderStandardIsCardWideSavedAndOrdersTheRangesOfEveryFilter) {
  StartDefaultCard();
  // Under the start-up standard the first range is 704x480.
  EXPECT_EQ(FirstVideoRangeSize(video_), std::make_pair(LONG{704}, LONG{480}));
  ASSERT_EQ(SetDecoder(video_, KSPROPERTY_VIDEODECODER_STANDARD, 0x10), S_OK);  // PAL B
  EXPECT_EQ(FirstVideoRangeSize(video_), std::make_pair(LONG{704}, LONG{576}));
  HANDLE input2 = OpenVideoFilter(3);  // any filter opened since sees the new order
  EXPECT_EQ(FirstVideoRangeSize(input2), std::make_pair(LONG{704}, LONG{576}));
  // The standard is also written to the device's registry key and to the _AVS copy.
  EXPECT_EQ(RegistryReadDwordA(host_->node(0)->pdo, "AnalogVideoDecoderStandardProperty", 0), 0x10u);
  EXPECT_EQ(device_->m_nAnalogVideoDecoderStandardProperty_AVS, 0x10u);

  KSPROPERTY_VIDEODECODER_STATUS_S status{{PROPSETID_VIDCAP_VIDEODECODER, 2, 0}, 0, 0};
  ASSERT_EQ(Exchange(input2, KSPROPERTY_TYPE_GET, &status), S_OK);
  // 625 lines under standard 0x10.
  EXPECT_EQ(status.NumberOfLines, 625u);
  // SignalLocked reports the device's signal-present mask unchanged.
  EXPECT_EQ(status.SignalLocked, device_->m_nSignalPresentMask);
  ASSERT_EQ(SetDecoder(video_, KSPROPERTY_VIDEODECODER_STANDARD, 0x3), S_OK);  // two bits: no line count
  // Snapshot of the struct, so the refused get below can be shown to have written nothing.
  Bytes before(reinterpret_cast<std::uint8_t*>(&status), reinterpret_cast<std::uint8_t*>(&status + 1));
  EXPECT_EQ(Exchange(input2, KSPROPERTY_TYPE_GET, &status), kInvalidParameter);
  EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&status), reinterpret_cast<std::uint8_t*>(&status + 1)), before);
  // Under the two-bit value the first range is 704x480 again.
  EXPECT_EQ(FirstVideoRangeSize(video_), std::make_pair(LONG{704}, LONG{480}));

  // A PAL-only card: 0 becomes PAL B, an NTSC standard is refused.
  device_->m_nAnalogVideoDecoderStandardPalOnlyProperty = 1;
  EXPECT_EQ(SetDecoder(video_, KSPROPERTY_VIDEODECODER_STANDARD, 0), S_OK);
  EXPECT_EQ(device_->m_nAnalogVideoDecoderStandardProperty, 0x10u);
  EXPECT_EQ(SetDecoder(video_, KSPROPERTY_VIDEODECODER_STANDARD, 1), kInvalidParameter);
  KSPROPERTY_VIDEODECODER_CAPS_S caps{{PROPSETID_VIDCAP_VIDEODECODER, 0, 0}, 0, 0, 0, 0};
  ASSERT_EQ(Exchange(video_, KSPROPERTY_TYPE_GET, &caps), S_OK);
  EXPECT_EQ(caps.StandardsSupported, 0x1FF5F0u);
  EXPECT_EQ(caps.Capabilities, 4u);
  EXPECT_EQ(caps.SettlingTime, 10u);
  EXPECT_EQ(caps.HSyncPerVSync, 6u);

  // Stored only.
  EXPECT_EQ(SetDecoder(video_, KSPROPERTY_VIDEODECODER_VCR_TIMING, 7), S_OK);
  // The VCR timing is kept in the device field; no hardware effect is checked.
  EXPECT_EQ(device_->m_nAnalogVideoDecoderVCRTimingProperty, 7u);
  Close({input2});
}

TEST_F(StandardPropertiesTest, CompressionReachesTheSettingsOfTheFiltersH264Stream) {
  StartDefaultCard();
  // The uncompressed filter answers with success and writes nothing.
  KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S info{};
  // Filled with the pattern and then given its header, so any byte the driver writes would differ
  // from asSent.
  std::memset(&info, kFill, sizeof info);
  info.Property = {PROPSETID_VIDCAP_VIDEOCOMPRESSION, 0, KSPROPERTY_TYPE_GET};
  KSPROPERTY_VIDEOCOMPRESSION_GETINFO_S asSent = info;
  ULONG returned = 0xFFFF;
  // video_ streams no compressed format: the get succeeds, but returned is 0 and the struct is
  // unchanged.
  ASSERT_EQ(Exchange(video_, KSPROPERTY_TYPE_GET, &info, &returned), S_OK);
  EXPECT_EQ(std::memcmp(&info, &asSent, sizeof info), 0);
  EXPECT_EQ(returned, 0u);

  // The H.264 filter and its pin answer for stream index 0.
  ASSERT_EQ(Exchange(compressedPin_, KSPROPERTY_TYPE_GET, &info, &returned), S_OK);
  EXPECT_EQ(info.DefaultKeyFrameRate, 15);
  EXPECT_EQ(info.DefaultPFrameRate, 3);
  EXPECT_EQ(info.DefaultQuality, 5000);
  EXPECT_EQ(info.Capabilities, 5);
  // StreamIndex keeps the fill pattern, so the pin writes only the default fields.
  EXPECT_EQ(info.StreamIndex, asSent.StreamIndex);  // not written

  ASSERT_EQ(SetCompression(compressed_, KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE, 12), S_OK);
  // A key-frame rate set on the filter lands in slot 0 of both the standard and the custom GOP
  // setting, each pending.
  EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[0], 12u | kPending);
  EXPECT_EQ(device_->m_nCustomEncoderVideoGopProperty[0], 12u | kPending);
  // Sent to the pin rather than the filter, yet stored in the same slot 0: filter and pin share
  // one set of settings.
  ASSERT_EQ(SetCompression(compressedPin_, KSPROPERTY_VIDEOCOMPRESSION_QUALITY, 7000), S_OK);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionQualityProperty[0], 7000u | kPending);
  EXPECT_EQ(device_->m_nCustomEncoderVideoQualityProperty[0], 7000u | kPending);
  ASSERT_EQ(SetCompression(compressed_, KSPROPERTY_VIDEOCOMPRESSION_PFRAMES_PER_KEYFRAME, 4), S_OK);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionPfrmesPerKeyframeProperty[0], 4u | kPending);
  KSPROPERTY_VIDEOCOMPRESSION_S value{{PROPSETID_VIDCAP_VIDEOCOMPRESSION, 1, 0}, 0, 0};
  ASSERT_EQ(Exchange(compressedPin_, KSPROPERTY_TYPE_GET, &value), S_OK);
  // The get through the pin returns 12 without the pending bit.
  EXPECT_EQ(value.Value, 12);

  // A key-frame rate of 0 asks for a key frame and keeps the rate.
  ASSERT_EQ(SetCompression(compressed_, KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE, 0), S_OK);
  // 0 raises the override flag instead of replacing the rate, which keeps 12 and its pending bit.
  EXPECT_EQ(device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[0], 1u);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[0], 12u | kPending);
  // Cleared by hand so the next check shows the override raised by the pin's call.
  device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[0] = 0;
  ASSERT_EQ(SetCompression(compressedPin_, KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_KEYFRAME, 99), S_OK);
  // Any value sent to the override id, here 99, stores 1.
  EXPECT_EQ(device_->m_nAnalogVideoCompressionOverrideKeyframeProperty[0], 1u);

  // Id 5 is listed and not supported; the buffer stays as sent.
  value.Property.Id = KSPROPERTY_VIDEOCOMPRESSION_OVERRIDE_FRAME_SIZE;
  value.Value = 0x5C5C;
  // Listed in basic support (see kItems), but both get and set return ERROR_NOT_SUPPORTED, and
  // Value keeps the 0x5C5C it was sent with.
  EXPECT_EQ(Exchange(compressed_, KSPROPERTY_TYPE_GET, &value), kNotSupported);
  EXPECT_EQ(value.Value, 0x5C5C);
  EXPECT_EQ(Exchange(compressed_, KSPROPERTY_TYPE_SET, &value), kNotSupported);

  // The secondary stream of the same input uses settings index 8.
  HANDLE secondary = OpenVideoFilter(1);
  // A second filter on the same input, streaming the 352x240 X264 range.
  HANDLE secondaryPin = CreateVideoPin(secondary, kX264_352x240);
  ASSERT_EQ(SetCompression(secondaryPin, KSPROPERTY_VIDEOCOMPRESSION_KEYFRAME_RATE, 9), S_OK);
  // Its setting lands in slot 8, while slot 0 keeps the 12 from the main stream.
  EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[8], 9u | kPending);
  EXPECT_EQ(device_->m_nAnalogVideoCompressionKeyframeRateProperty[0], 12u | kPending);
  Close({secondaryPin, secondary});
}

TEST_F(StandardPropertiesTest, MacrovisionLevelFollowsTheRegistryAndTheBoard) {
  StartDefaultCard();
  struct Case {
    ULONG macrovision;
    ULONG cgmsa;
    UCHAR subHigh;
    UCHAR subLow;
    ULONG expected;
  };
  // The device's own sub-vendor bytes, kept so the cases can use them and the end of the test can
  // restore them.
  const UCHAR high = device_->m_pPciIdentity->SubVendorHigh;
  const UCHAR low = device_->m_pPciIdentity->SubVendorLow;
  // Rows of Macrovision setting, CGMS-A setting, sub-vendor bytes and expected level: on the
  // device's own bytes, 2 gives 2, CGMS-A alone gives 3 and neither gives 0; with other sub-vendor
  // bytes the level is 0 whatever the settings.
  const Case cases[] = {{2, 0, high, low, 2}, {0, 1, high, low, 3}, {0, 0, high, low, 0}, {2, 0, 28, 250, 0},
                        {3, 1, 0, 7, 0}};
  for (const Case& c : cases) {
    device_->m_nAnalogCopyProtMacrovisionProperty = c.macrovision;
    device_->m_nAnalogCopyProtCgmsaProperty = c.cgmsa;
    device_->m_pPciIdentity->SubVendorHigh = c.subHigh;
    device_->m_pPciIdentity->SubVendorLow = c.subLow;
    // The copy-protection id 5 and the Macrovision-level set's id 0 are asked the same way and
    // must agree.
    for (const auto& [set, id] : {std::pair{KSPROPSETID_CopyProt, 5u}, std::pair{PROPSETID_MACROVISION_LEVEL, 0u}}) {
      KSPROPERTY request{set, id, KSPROPERTY_TYPE_GET};
      // Preset so a reply that writes nothing fails the check.
      ULONG level = 0xFFFF;
      ASSERT_EQ(KsSynchronousDeviceControl(video_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                           nullptr),
                S_OK);
      EXPECT_EQ(level, c.expected);
    }
  }
  // Restores the device's own identity after the cases changed it.
  device_->m_pPciIdentity->SubVendorHigh = high;
  device_->m_pPciIdentity->SubVendorLow = low;
}

TEST_F(StandardPropertiesTest, AudioNodesAnswerAndLogEveryCall) {
  StartDefaultCard();
  // Emptied so the log holds only the calls below.
  ksim::DebugLog::Clear();
  // Node 0, channel 2; the log lines show the channel in parentheses.
  KSNODEPROPERTY_AUDIO_CHANNEL volume{{{KSPROPSETID_Audio, 4, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 0, 0},
                                      2, 0};
  LONG level = 0;
  ASSERT_EQ(KsSynchronousDeviceControl(audio_, IOCTL_KS_PROPERTY, &volume, sizeof volume, &level, sizeof level,
                                       nullptr),
            S_OK);
  // The volume starts at 100.
  EXPECT_EQ(level, 100);
  volume.NodeProperty.Property.Flags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
  level = 55;
  ASSERT_EQ(KsSynchronousDeviceControl(audio_, IOCTL_KS_PROPERTY, &volume, sizeof volume, &level, sizeof level,
                                       nullptr),
            S_OK);
  // This request names node 1.
  KSNODEPROPERTY cpu{{KSPROPSETID_Audio, 33, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 1, 0};
  ULONG resources = 0xFFFF;
  ASSERT_EQ(KsSynchronousDeviceControl(audio_, IOCTL_KS_PROPERTY, &cpu, sizeof cpu, &resources, sizeof resources,
                                       nullptr),
            S_OK);
  EXPECT_EQ(resources, 0u);
  // Each get or set first logs its id; the volume calls add a line naming the property with the
  // channel and, for a set, the value, while the CPU-resources call logs only its id.
  EXPECT_EQ(ksim::DebugLog::Lines(),
            (std::vector<std::string>{"CAnalogWaveInFilter::OnGetWaveInProperty( ID = 4 )",
                                      "CAnalogWaveInFilter::OnGetWaveInProperty( KSPROPERTY_AUDIO_VOLUMELEVEL (2) )",
                                      "CAnalogWaveInFilter::OnSetWaveInProperty( ID = 4 )",
                                      "CAnalogWaveInFilter::OnSetWaveInProperty( KSPROPERTY_AUDIO_VOLUMELEVEL (2) (55) )",
                                      "CAnalogWaveInFilter::OnGetWaveInProperty( ID = 33 )"}));
  // The volume level's values table: 0..100, default 100.
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    ULONG value;
  } defaults{};
  // The same request, now asking for default values.
  volume.NodeProperty.Property.Flags = KSPROPERTY_TYPE_DEFAULTVALUES | KSPROPERTY_TYPE_TOPOLOGY;
  ASSERT_EQ(KsSynchronousDeviceControl(audio_, IOCTL_KS_PROPERTY, &volume, sizeof volume, &defaults, sizeof defaults,
                                       nullptr),
            S_OK);
  EXPECT_EQ(defaults.value, 100u);
}

TEST_F(StandardPropertiesTest, CrossbarReportsItsLayoutWithThisBoardsMediumsAndKeepsRoutes) {
  StartDefaultCard();
  KSPROPERTY_CROSSBAR_CAPS_S caps{{PROPSETID_VIDCAP_CROSSBAR, 0, 0}, 0, 0};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &caps), S_OK);
  // With the crossbar setting of 1 given at start, there are 3 inputs and 2 outputs.
  EXPECT_EQ(caps.NumberOfInputs, 3u);
  EXPECT_EQ(caps.NumberOfOutputs, 2u);

  const GUID videoMedium = FamilyTemplateGuid(GuidClass::kMedium, 0x00);
  struct PinCase {
    KSPIN_DATAFLOW direction;
    ULONG index;
    ULONG type;
    ULONG related;
    GUID medium;
  };
  // Rows of direction, pin index, expected pin type, related pin index and medium set; only the
  // output pin names a medium, and every pin's medium id is the device's m_nMediumId.
  const PinCase pins[] = {{KSPIN_DATAFLOW_IN, 0, 2, 2, GUID_NULL},
                          {KSPIN_DATAFLOW_IN, 2, 0x1001, 0, GUID_NULL},
                          {KSPIN_DATAFLOW_OUT, 0, 12, 1, videoMedium}};
  for (const PinCase& p : pins) {
    KSPROPERTY_CROSSBAR_PININFO_S info{{PROPSETID_VIDCAP_CROSSBAR, 1, 0}, p.direction, p.index, 0, 0, {}};
    ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &info), S_OK);
    EXPECT_EQ(info.PinType, p.type);
    EXPECT_EQ(info.RelatedPinIndex, p.related);
    EXPECT_EQ(info.Medium.Set, p.medium);
    EXPECT_EQ(info.Medium.Id, device_->m_nMediumId);
  }
  // A pair that names no pin comes back as sent.
  KSPROPERTY_CROSSBAR_PININFO_S missing{{PROPSETID_VIDCAP_CROSSBAR, 1, 0}, KSPIN_DATAFLOW_IN, 9, 77, 78, {}};
  // Input index 9 names no pin; the call succeeds and PinType keeps the 77 it was sent with.
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &missing), S_OK);
  EXPECT_EQ(missing.PinType, 77u);
  // So does a direction that is none: the driver reads it as the number it is.
  const ULONG noDirection = 31;
  // Written with memcpy because 31 is not a KSPIN_DATAFLOW value.
  std::memcpy(&missing.Direction, &noDirection, sizeof noDirection);
  missing.Index = 0;
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &missing), S_OK);
  EXPECT_EQ(missing.PinType, 77u);
  // The direction also comes back as 31.
  EXPECT_EQ(std::memcmp(&missing.Direction, &noDirection, sizeof noDirection), 0);

  // Id 2 asks whether input 2 can go to output 1; CanRoute is preset to 9, and the reply replaces
  // it with 1.
  KSPROPERTY_CROSSBAR_ROUTE_S route{{PROPSETID_VIDCAP_CROSSBAR, 2, 0}, 2, 1, 9};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &route), S_OK);
  EXPECT_EQ(route.CanRoute, 1u);
  // Input 2 to output 0 is refused with 0.
  route = {{PROPSETID_VIDCAP_CROSSBAR, 2, 0}, 2, 0, 9};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &route), S_OK);
  EXPECT_EQ(route.CanRoute, 0u);

  // Layout C: input 8 to the audio output is audio input 1; output 2 routes nothing.
  device_->m_nCustomCrossbarEnableProperty = 2;
  route = {{PROPSETID_VIDCAP_CROSSBAR, 3, 0}, 8, 1, 0};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_SET, &route), S_OK);
  EXPECT_EQ(route.CanRoute, 1u);
  EXPECT_EQ(device_->m_nAnalogCrossbarAudioInputProperty, 1u);
  EXPECT_EQ(device_->m_nAnalogCrossbarAudioOutputProperty, 1u);
  route = {{PROPSETID_VIDCAP_CROSSBAR, 3, 0}, 5, 0, 0};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_SET, &route), S_OK);
  route = {{PROPSETID_VIDCAP_CROSSBAR, 3, 0}, 0, 0, 0};
  // A route get for output 0 returns the input last set on it, 5.
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &route), S_OK);
  EXPECT_EQ(route.IndexInputPin, 5u);
  EXPECT_EQ(route.CanRoute, 1u);
  route = {{PROPSETID_VIDCAP_CROSSBAR, 3, 0}, 1, 2, 7};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_SET, &route), S_OK);
  // Output 2 routes nothing, so the set succeeds but reports CanRoute 0.
  EXPECT_EQ(route.CanRoute, 0u);
  caps = {{PROPSETID_VIDCAP_CROSSBAR, 0, 0}, 0, 0};
  ASSERT_EQ(Exchange(crossbar_, KSPROPERTY_TYPE_GET, &caps), S_OK);
  // The layout now reports 9 inputs.
  EXPECT_EQ(caps.NumberOfInputs, 9u);
}

}  // namespace
}  // namespace ks_dispatch_test
