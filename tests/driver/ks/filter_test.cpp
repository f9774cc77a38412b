// The capture filters: the channel a filter captures on whichever card it belongs to, the virtual
// filters, the private mediums of the crossbar configuration, and the settings saved at close.
#include <iterator>
#include <set>

#include "driver/ks/dispatch_context.h"
#include "driver/ks/filter_identity.h"
#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {
namespace {

class CaptureFilterTest : public CaptureDispatchTest {};

struct SecondCardCase {
  const char* name;
  bool firstWithoutAudio;  // CustomerVariantSwitchQ 1: the first card publishes no audio filters
  ULONG videoInstance;     // a video filter of the second (eight-input) card
  ULONG videoChannel;
  ULONG audioInstance;  // an audio filter of the second card
  ULONG audioChannel;
};

// Each case opens one video and one audio filter of the second card and checks the channel they
// occupy there.
class SecondCardTest : public CaptureFilterTest, public ::testing::WithParamInterface<SecondCardCase> {};

TEST_P(SecondCardTest, EightInputCardAfterAFourInputCardNumbersItsChannelsFromZero) {
  const SecondCardCase& param = GetParam();
  CDevice* first = StartCard(BoardConfig::FourInput(),
                             {{"CustomerVariantSwitchQ", param.firstWithoutAudio ? 1u : 0u}});
  CDevice* second = StartCard(BoardConfig::EightInput(0x00));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  HANDLE video = OpenVideoFilter(param.videoInstance);
  HANDLE audio = OpenAudioFilter(param.audioInstance);
  HANDLE videoPin = CreateVideoPin(video, kYv12_352x240);
  HANDLE audioPin = nullptr;
  ASSERT_EQ(CreatePin(audio, kAudioPinId, NegotiatedFormat(audio, kAudioPinId, MonoAudioRange(0)), &audioPin),
            static_cast<DWORD>(ERROR_SUCCESS));

  // Nothing opened belongs to the first card, so its slot and entry lists stay empty.
  EXPECT_TRUE(OccupiedVideoSlots(first).empty());
  EXPECT_TRUE(OccupiedAudioEntries(first).empty());
  EXPECT_EQ(OccupiedVideoSlots(second), (std::vector<ULONG>{param.videoChannel}));
  EXPECT_EQ(OccupiedAudioEntries(second), (std::vector<ULONG>{param.audioChannel}));
  Close({videoPin, audioPin, video, audio});
}

INSTANTIATE_TEST_SUITE_P(
    Cards, SecondCardTest,
    ::testing::Values(SecondCardCase{"FirstFilters", false, 5, 0, 5, 0},
                      SecondCardCase{"FifthFilters", false, 9, 4, 9, 4},
                      SecondCardCase{"LastFilters", false, 12, 7, 12, 7},
                      SecondCardCase{"AfterACardWithoutAudio", true, 5, 0, 1, 0},
                      SecondCardCase{"AfterACardWithoutAudioFifth", true, 9, 4, 5, 4}),
    [](const ::testing::TestParamInfo<SecondCardCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureFilterTest, VirtualFiltersTakeTheVirtualEntries) {
  CDevice* device = StartCard(BoardConfig::FourInput(), {{"CustomVirtualCaptureDeviceProperty", 1}});
  ASSERT_NE(device, nullptr);
  HANDLE video = OpenFilter(KSCATEGORY_VIDEO, FamilyInstanceGuid(2, GuidClass::kFilter, kKindVirtualVideoCapture));
  HANDLE audio = OpenFilter(KSCATEGORY_AUDIO, FamilyInstanceGuid(2, GuidClass::kFilter, kKindVirtualAudioCapture));
  HANDLE videoPin = CreateVideoPin(video, kYv12_704x480);
  HANDLE audioPin = nullptr;
  ASSERT_EQ(CreatePin(audio, kAudioPinId, NegotiatedFormat(audio, kAudioPinId, StereoAudioRanges()[0]), &audioPin),
            static_cast<DWORD>(ERROR_SUCCESS));
  // Entries of their own, outside the slot table: channel 0's main H.264 slot (8) stays free.
  EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{}));
  ASSERT_NE(device->m_pVirtualVideoPin, nullptr);
  EXPECT_EQ(static_cast<VideoPinContext*>(device->m_pVirtualVideoPin->Context)->Stream.StreamSlot, kVirtualVideoStream);
  // The virtual audio pin takes entry 8, past the entries of the card's own channels, and carries
  // kVirtualAudioStream instead of a hardware stream.
  EXPECT_EQ(OccupiedAudioEntries(device), (std::vector<ULONG>{8}));
  EXPECT_EQ(AudioPinAt(device, 8)->Stream.StreamSlot, kVirtualAudioStream);  // no hardware stream
  Close({videoPin, audioPin, video, audio});
}

// Two cards with the virtual camera: every filter has a reference of its own, and the second
// card's virtual filters serve that card's channels.
TEST_F(CaptureFilterTest, EveryCardsVirtualFiltersHaveReferencesOfTheirOwn) {
  CDevice* first = StartCard(BoardConfig::FourInput(), {{"CustomVirtualCaptureDeviceProperty", 1}});
  CDevice* second = StartCard(BoardConfig::FourInput(), {{"CustomVirtualCaptureDeviceProperty", 1}});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (const GUID& category : {KSCATEGORY_VIDEO, KSCATEGORY_AUDIO}) {
    std::vector<ksuser::DeviceInterface> filters = ksuser::EnumerateDeviceInterfaces(category);
    std::set<std::u16string> references;
    for (const ksuser::DeviceInterface& filter : filters) references.insert(filter.reference);
    // Two cards, each with virtual capture on, publish 16 interfaces per category in all. Every
    // reference GUID must be distinct.
    EXPECT_EQ(filters.size(), 16u);
    EXPECT_EQ(references.size(), filters.size()) << "a reference GUID is repeated";
  }
  // Instance 6: the second card's channel 1 (its inputs are instances 5 to 8).
  HANDLE video = OpenFilter(KSCATEGORY_VIDEO, FamilyInstanceGuid(6, GuidClass::kFilter, kKindVirtualVideoCapture));
  HANDLE audio = OpenFilter(KSCATEGORY_AUDIO, FamilyInstanceGuid(6, GuidClass::kFilter, kKindVirtualAudioCapture));
  HANDLE videoPin = CreateVideoPin(video, kYv12_704x480);
  HANDLE audioPin = nullptr;
  ASSERT_EQ(CreatePin(audio, kAudioPinId, NegotiatedFormat(audio, kAudioPinId, StereoAudioRanges()[0]), &audioPin),
            static_cast<DWORD>(ERROR_SUCCESS));
  // The virtual pin of instance 6 lands on the second card only, under the filter of channel 1.
  EXPECT_EQ(first->m_pVirtualVideoPin, nullptr);
  ASSERT_NE(second->m_pVirtualVideoPin, nullptr);
  EXPECT_EQ(FilterContextOf(KsPinGetParentFilter(second->m_pVirtualVideoPin))->Channel, 1u);
  EXPECT_EQ(OccupiedAudioEntries(first), (std::vector<ULONG>{}));
  EXPECT_EQ(OccupiedAudioEntries(second), (std::vector<ULONG>{8}));
  Close({videoPin, audioPin, video, audio});
}

TEST(FilterIdentityTest, ReferenceGuidsNameKindInstanceAndClass) {
  struct Case {
    GUID reference;
    bool virtualDevice;
    UCHAR kind;
    ULONG instance;
    bool isTemplate;
    ULONG filterClass;
  };
  // The virtual-kind row with virtualDevice false, instance 129 of a virtual video filter, and a
  // crossbar template each give an all-zero identity. A template identity reports instance 1.
  const Case cases[] = {
      {FamilyInstanceGuid(1, GuidClass::kFilter, kKindVideoCapture), false, kKindVideoCapture, 1, false, 0},
      {FamilyInstanceGuid(128, GuidClass::kFilter, kKindAudioCapture), false, kKindAudioCapture, 128, false, 0},
      {FamilyTemplateGuid(GuidClass::kFilter, kKindVideoCapture), false, kKindVideoCapture, 1, true, 0},
      {FamilyInstanceGuid(3, GuidClass::kFilter, kKindVirtualAudioCapture), true, kKindVirtualAudioCapture, 3, false,
       kFilterClassVirtualAudio},
      {FamilyInstanceGuid(3, GuidClass::kFilter, kKindVirtualAudioCapture), false, 0, 0, false, 0},
      {FamilyInstanceGuid(5, GuidClass::kFilter, kKindVirtualVideoCapture), true, kKindVirtualVideoCapture, 5, false,
       kFilterClassVirtualVideo},
      {FamilyInstanceGuid(129, GuidClass::kFilter, kKindVirtualVideoCapture), true, 0, 0, false, 0},
      {FamilyTemplateGuid(GuidClass::kFilter, kKindCrossbar), true, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    // The row number is the element's offset from the start of the array.
    SCOPED_TRACE(::testing::Message() << "row " << (&c - std::data(cases)));
    FilterIdentity identity = IdentifyFilter(c.reference, c.virtualDevice);
    EXPECT_EQ(identity.Kind, c.kind);
    EXPECT_EQ(identity.Instance, c.instance);
    EXPECT_EQ(identity.Template, c.isTemplate);
    EXPECT_EQ(identity.FilterClass, c.filterClass);
  }
}

TEST_F(CaptureFilterTest, WithTheCrossbarVideoFiltersUsePrivateDescriptorsAndTheCrossbarOpens) {
  CDevice* device = StartCard(BoardConfig::FourInput(), {{"CustomCrossbarEnableProperty", 1}});
  ASSERT_NE(device, nullptr);
  const ULONG vamp = kDescriptorCopyTag;
  HANDLE audio = OpenAudioFilter(1);
  // Opening an audio filter allocates no descriptor copy under the tag.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(vamp), 0u);
  HANDLE video = OpenVideoFilter(2);
  // With the crossbar on, each video filter takes its own copy of the descriptor and of its pin
  // array.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(vamp), 2u);  // the descriptor and its pin array
  HANDLE pin = CreateVideoPin(video, kYv12_704x480);
  // Instance 2 serves channel 1, so its pin occupies slot 1.
  EXPECT_EQ(OccupiedVideoSlots(device), (std::vector<ULONG>{1}));

  std::vector<ksuser::DeviceInterface> crossbars = ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR);
  ASSERT_FALSE(crossbars.empty());
  HANDLE crossbar = nullptr;
  for (const ksuser::DeviceInterface& each : crossbars) {
    // Only the crossbar interface with a reference GUID is opened.
    if (each.has_reference_guid) {
      ASSERT_EQ(ksuser::OpenDevice(each.path, &crossbar), static_cast<DWORD>(ERROR_SUCCESS));
    }
  }
  ASSERT_NE(crossbar, nullptr);
  Close({pin, video, audio, crossbar});
  // Closing the filters releases both copies.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(vamp), 0u);
}

TEST_F(CaptureFilterTest, ClosingAFilterSavesTheCardsSettings) {
  CDevice* device = StartCard(BoardConfig::FourInput());
  ASSERT_NE(device, nullptr);
  PDEVICE_OBJECT pdo = device->m_pPhysicalDeviceObject;
  HANDLE video = OpenVideoFilter(1);
  device->m_nCustomAnalogVideoQueueBufferSizeProperty = 7;
  // The value is set only in memory, so the registry (default 99) does not hold 7 yet.
  EXPECT_NE(RegistryReadDwordA(pdo, "CustomAnalogVideoQueueBufferSizeProperty", 99), 7u);
  Close({video});
  // Closing the filter writes the card's settings to the registry.
  EXPECT_EQ(RegistryReadDwordA(pdo, "CustomAnalogVideoQueueBufferSizeProperty", 99), 7u);
}

}  // namespace
}  // namespace ks_dispatch_test
