// Registry settings that change what a started card publishes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/registry_access.h"
#include "driver/ks/reference_guid.h"
#include "host/machine_host.h"
#include "platform/kernel/interrupt.h"
#include "platform/ks/guid_text.h"
#include "platform/ks/user/ks_user.h"
#include "tests/support/kernel_fixture.h"

namespace {

using sim::tw5864::BoardConfig;

// Text of a GUID in the braced upper-case form the expectations below compare against.
std::u16string Text(const GUID& guid) { return ksim::ks::GuidToText(guid, true); }

// GUIDs that share their leading fields and differ only in the tail given.
GUID Family(unsigned long long tail) { return KsGuid(0x6F814BE9, 0x9AF6, 0x43CF, 0x9249, tail); }

class DeviceSettingsTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    // Each test gets a fresh host; a failed load stops the test before any card is plugged.
    KernelTest::SetUp();
    host_ = std::make_unique<host::CardHost>();
    ASSERT_EQ(host_->load_status(), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Teardown runs in reverse order: user handles are closed before the host goes, and the host
    // goes before the kernel fixture.
    ksuser::CloseProcessHandles();
    host_.reset();
    KernelTest::TearDown();
  }

  // Plugs a card, writes the settings to its driver key, starts it.
  NTSTATUS StartWith(const BoardConfig& config, const std::vector<std::pair<const char*, ULONG>>& settings) {
    ksim::DeviceNode* node = host_->PlugCard(config);
    if (node == nullptr) return STATUS_UNSUCCESSFUL;
    // The settings reach the card's own driver key before Start. Every call plugs a new card, so
    // each call adds a card rather than reconfiguring one.
    for (const auto& [name, value] : settings) RegistryWriteDwordA(node->pdo, name, value);
    return host_->Start(node);
  }

  // The number of data ranges of a pin of the filter published under a reference GUID.
  ULONG RangeCount(const GUID& category, const GUID& reference, ULONG pin) {
    std::optional<ksuser::DeviceInterface> found = ksuser::FindDeviceInterface(category, reference);
    EXPECT_TRUE(found.has_value());
    // A missing interface is recorded as a failure and reported as zero ranges.
    if (!found) return 0;
    HANDLE filter = nullptr;
    EXPECT_EQ(ksuser::OpenDevice(found->path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, pin, {0}};
    // The answer begins with a KSMULTIPLE_ITEM whose Count is the number of ranges; the vector
    // starts zeroed, so a failed call reads 0.
    std::vector<std::uint8_t> answer(16384);
    ULONG returned = 0;
    HRESULT hr = KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, answer.data(),
                                            static_cast<ULONG>(answer.size()), &returned);
    // Closed before the result is checked, so the handle does not outlive a failed request.
    ksuser::CloseHandle(filter);
    EXPECT_EQ(hr, S_OK);
    return reinterpret_cast<const KSMULTIPLE_ITEM*>(answer.data())->Count;
  }

  std::unique_ptr<host::CardHost> host_;
};

TEST_F(DeviceSettingsTest, CrossbarSettingChoosesThePinCount) {
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {{"CustomCrossbarEnableProperty", 2}}), STATUS_SUCCESS);
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {{"CustomCrossbarEnableProperty", 1}}), STATUS_SUCCESS);
  // Only crossbars that report pins are counted; sorting makes the check independent of the order
  // in which interfaces are enumerated.
  std::vector<ksuser::DeviceInterface> crossbars = ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR);
  std::vector<std::size_t> pins;
  for (const ksuser::DeviceInterface& each : crossbars) {
    if (!each.pin_directions.empty()) pins.push_back(each.pin_directions.size());
  }
  std::sort(pins.begin(), pins.end());
  EXPECT_EQ(pins, (std::vector<std::size_t>{5, 11}));
}

TEST_F(DeviceSettingsTest, VirtualCaptureOnTheEightInputBoardRegistersEachChannelOnce) {
  BoardConfig eight = BoardConfig::EightInput(0x00);
  eight.sub_vendor_low = 0xB8;
  ASSERT_EQ(StartWith(eight, {{"CustomVirtualCaptureDeviceProperty", 1}}), STATUS_SUCCESS);
  for (unsigned long long n = 1; n <= 4; ++n) {
    // n << 24 places the channel number in the tail, so channel 1 is 0xC03401000A1D for video and
    // 0xC03401000B1D for audio.
    EXPECT_TRUE(ksuser::FindDeviceInterface(KSCATEGORY_VIDEO, Family(0xC03400000A1DULL | n << 24)).has_value()) << n;
    EXPECT_TRUE(ksuser::FindDeviceInterface(KSCATEGORY_AUDIO, Family(0xC03400000B1DULL | n << 24)).has_value()) << n;
  }
  EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO).size(), 12u);  // 8 capture + 4 virtual
}

TEST_F(DeviceSettingsTest, RangeSettingsShapeThePins) {
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {}), STATUS_SUCCESS);
  EXPECT_EQ(RangeCount(KSCATEGORY_AUDIO, Family(0xC0340100031DULL), 0), 2u);  // mono 16 kHz and 8 kHz
  EXPECT_EQ(RangeCount(KSCATEGORY_AUDIO, Family(0xC0340100031DULL), 1), 1u);  // the analog input

  // A second card with other settings; its filters are found under tails with 05 where the first
  // card's have 01.
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {{"CustomAnalogAudioDirectSoundPatchProperty", 3},
                                                 {"CustomDriverTestManagerPlatformProperty", 1}}),
            STATUS_SUCCESS);
  EXPECT_EQ(RangeCount(KSCATEGORY_AUDIO, Family(0xC0340500031DULL), 0), 4u);
  EXPECT_EQ(RangeCount(KSCATEGORY_VIDEO, Family(0xC0340500021DULL), 0), 1u);
}

// The range settings are read from each card's own key: a card started later with other settings
// leaves the pins of the cards before it as they were (and the other way round).
TEST_F(DeviceSettingsTest, EachCardKeepsTheRangesOfItsOwnSettings) {
  struct CardCase {
    BoardConfig config;
    std::vector<std::pair<const char*, ULONG>> settings;
    ULONG videoFilters;
    ULONG videoRanges;
    ULONG audioRanges;
  };
  const std::vector<CardCase> cards = {
      {BoardConfig::FourInput(), {}, 4, 12, 2},
      {BoardConfig::FourInput(),
       {{"CustomDriverTestManagerPlatformProperty", 1}, {"CustomAnalogAudioDirectSoundPatchProperty", 3}}, 4, 1, 4},
      {BoardConfig::EightInput(0x00), {}, 8, 10, 2},  // no full-size pictures on the half-size board
      {BoardConfig::EightInput(0x00), {{"CustomDriverTestManagerPlatformProperty", 1}}, 8, 1, 2},
      {BoardConfig::FourInput(), {{"CustomAnalogAudioDirectSoundPatchProperty", 2}}, 4, 12, 1},
  };
  // All cards are started before any query, so the settings of later cards have had every chance
  // to affect earlier ones.
  for (const CardCase& card : cards) ASSERT_EQ(StartWith(card.config, card.settings), STATUS_SUCCESS);
  ULONG first = 0;
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE("card " + std::to_string(i));
    // Filter indices run on across cards in start order: 0 .. 3 for the first card, 4 .. 7 for the
    // second, 8 .. 15 for the third, 16 .. 23 for the fourth and 24 .. 27 for the fifth.
    for (ULONG index = first; index < first + cards[i].videoFilters; ++index) {
      EXPECT_EQ(RangeCount(KSCATEGORY_VIDEO, FilterReferenceGuid(index, kKindVideoCapture), 0), cards[i].videoRanges)
          << "video filter " << index;
      // Each card is expected to have as many audio capture filters as video capture filters,
      // under the same indices.
      EXPECT_EQ(RangeCount(KSCATEGORY_AUDIO, FilterReferenceGuid(index, kKindAudioCapture), 0), cards[i].audioRanges)
          << "audio filter " << index;
    }
    first += cards[i].videoFilters;
  }
}

TEST_F(DeviceSettingsTest, DirectSoundPatchNamesEachAnalogInputAndAddsTheTopology) {
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {{"CustomAnalogAudioDirectSoundPatchProperty", 1}}), STATUS_SUCCESS);
  std::optional<ksuser::DeviceInterface> audio =
      ksuser::FindDeviceInterface(KSCATEGORY_AUDIO, Family(0xC0340200031DULL));
  ASSERT_TRUE(audio.has_value());
  HANDLE filter = nullptr;
  ASSERT_EQ(ksuser::OpenDevice(audio->path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
  // Asks for the category of pin 1; the expected value lies in the same GUID family as the
  // filters.
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, KSPROPERTY_TYPE_GET}, 1, {0}};
  GUID category{};
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, &category,
                                       sizeof category, &returned),
            S_OK);
  EXPECT_EQ(Text(category), u"{6F814BE9-9AF6-43CF-9249-C0340201021D}");
  KSPROPERTY nodes{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
  std::vector<std::uint8_t> answer(256);
  EXPECT_EQ(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &nodes, sizeof nodes, answer.data(),
                                       static_cast<ULONG>(answer.size()), &returned),
            S_OK);
  // The topology property also answers with a KSMULTIPLE_ITEM; two nodes are expected.
  EXPECT_EQ(reinterpret_cast<const KSMULTIPLE_ITEM*>(answer.data())->Count, 2u);
  ksuser::CloseHandle(filter);
}

TEST_F(DeviceSettingsTest, CustomerSwitchPStartsWithoutAnInterruptAndQRemovesAudio) {
  ASSERT_EQ(StartWith(BoardConfig::FourInput(), {{"CustomerVariantSwitchP", 1}, {"CustomerVariantSwitchQ", 1}}),
            STATUS_SUCCESS);
  // Switch P leaves the card started with no interrupt connected, and Q removes every audio
  // interface while the four video ones stay.
  EXPECT_EQ(ksim::ConnectedInterruptCount(), 0u);
  EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO).size(), 4u);
  EXPECT_TRUE(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_AUDIO).empty());
  // Stopping such a card must still succeed.
  EXPECT_EQ(host_->pnp().Stop(host_->node(0)), STATUS_SUCCESS);
}

}  // namespace
