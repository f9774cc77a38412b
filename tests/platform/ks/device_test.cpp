// The device side: Plug and Play reaches the descriptor's dispatch in the order Windows uses,
// filter factories publish their interfaces, and opening follows the device's state.
#include <string>
#include <vector>

#include "platform/ks/guid_text.h"
#include "tests/platform/ks/ks_fixture.h"

namespace kstest {
namespace {

using Entries = std::vector<std::string>;

class DeviceTest : public KsTest {};

// StartDevice enumerates and starts the node; each later power request is logged as the state left
// and the state entered.
TEST_F(DeviceTest, PlugAndPlayReachesTheDeviceDispatchInOrder) {
  StartDevice();
  EXPECT_EQ(testdriver::state().config_dword.load(), 0xABCD1234u);  // configuration space read at start
  EXPECT_EQ(pnp_->SetPower(node_, PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(pnp_->SetPower(node_, PowerDeviceD0), STATUS_SUCCESS);
  DEVICE_CAPABILITIES capabilities;
  EXPECT_EQ(pnp_->QueryCapabilities(node_, &capabilities), STATUS_SUCCESS);
  EXPECT_EQ(capabilities.D1Latency, 42u);
  EXPECT_EQ(pnp_->Stop(node_), STATUS_SUCCESS);
  EXPECT_EQ(pnp_->Remove(node_), STATUS_SUCCESS);
  EXPECT_EQ(testdriver::state().log.Entries(),
            (Entries{"add", "start", "power D0 -> D3", "power D3 -> D0", "capabilities", "stop", "remove"}));
}

// The driver's start returns the configured status and PnP hands it back unchanged; because the
// device never started, removal comes without a stop and no interface is published.
TEST_F(DeviceTest, AFailedStartIsFollowedByRemoveOnly) {
  testdriver::state().config.start_status = STATUS_INSUFFICIENT_RESOURCES;
  AddDevice();
  EXPECT_EQ(pnp_->Start(node_), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(testdriver::state().log.Entries(), (Entries{"add", "start", "remove"}));
  EXPECT_TRUE(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CAPTURE).empty());
}

// Remove on a started device logs a stop before the remove.
TEST_F(DeviceTest, RemovingAStartedDeviceStopsItFirst) {
  StartDevice();
  EXPECT_EQ(pnp_->Remove(node_), STATUS_SUCCESS);
  EXPECT_EQ(testdriver::state().log.Entries(), (Entries{"add", "start", "stop", "remove"}));
}

// Enumerate reports the add failure through its out parameter; a live count of zero shows no KS
// device object was kept.
TEST_F(DeviceTest, AFailedAddLeavesNoDeviceBehind) {
  testdriver::state().config.add_status = STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status;
  pnp_->Enumerate(slot_, &status);
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(ksim::ks::LiveCount(ksim::ks::LiveKind::kDevice), 0u);
}

// Each category lists exactly one interface carrying the factory's reference GUID, and its path
// ends in the category's GUID text, a backslash and the reference string.
TEST_F(DeviceTest, AFactoryPublishesOneInterfacePerCategoryUnderItsReferenceGuid) {
  StartDevice();
  for (const GUID& category : {KSCATEGORY_CAPTURE, KSCATEGORY_VIDEO}) {
    std::vector<ksuser::DeviceInterface> found = ksuser::EnumerateDeviceInterfaces(category);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].has_reference_guid);
    EXPECT_EQ(found[0].reference_guid, testdriver::kFilterReference);
    std::u16string tail = ksim::ks::GuidToText(category) + u"\\" + found[0].reference;
    EXPECT_EQ(found[0].path.substr(found[0].path.size() - tail.size()), tail);
  }
  // The pin-less registration carries its pins' directions and mediums.
  std::vector<ksuser::DeviceInterface> crossbar = ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR);
  ASSERT_EQ(crossbar.size(), 1u);
  EXPECT_EQ(crossbar[0].pin_directions, (std::vector<BOOL>{FALSE, TRUE}));
  ASSERT_EQ(crossbar[0].mediums.size(), 2u);
  EXPECT_EQ(crossbar[0].mediums[1].Set, testdriver::kMedium);
  EXPECT_EQ(crossbar[0].mediums[1].Id, 7u);
  HANDLE handle;
  // The crossbar registration can be enumerated, but its path does not open.
  EXPECT_EQ(ksuser::OpenDevice(crossbar[0].path, &handle), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A stopped device publishes nothing.
  EXPECT_EQ(pnp_->Stop(node_), STATUS_SUCCESS);
  EXPECT_TRUE(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CAPTURE).empty());
}

// With duplicate_factory set, the driver adds a second factory with the same reference and logs
// the failing status; the capture category still lists only the first.
TEST_F(DeviceTest, ASecondFactoryWithTheSameReferenceOnOneDeviceFails) {
  testdriver::state().config.duplicate_factory = true;
  StartDevice();
  EXPECT_TRUE(testdriver::state().log.Contains("duplicate factory C0000035"));
  EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CAPTURE).size(), 1u);
}

// The second card's node is enumerated and started by hand; both interfaces share the reference
// yet have distinct paths, and each one opens and closes on its own.
TEST_F(DeviceTest, TwoCardsPublishTheSameReferenceUnderTheirOwnPaths) {
  StartDevice();
  sim::PciSlot second = machine().pci().Plug(std::make_shared<testing_support::TestDevice>(), 2);
  NTSTATUS status;
  ksim::DeviceNode* node = pnp_->Enumerate(second, &status);
  ASSERT_EQ(pnp_->Start(node), STATUS_SUCCESS);
  std::vector<ksuser::DeviceInterface> found = ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CAPTURE);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].path, found[1].path);
  for (const auto& each : found) {
    HANDLE filter;
    ASSERT_EQ(ksuser::OpenDevice(each.path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ksuser::CloseHandle(filter), static_cast<DWORD>(ERROR_SUCCESS));
  }
}

TEST_F(DeviceTest, OpeningFollowsTheDeviceAndTheFilterCreate) {
  StartDevice();
  HANDLE filter;
  // A path that matches no published interface fails with ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ksuser::OpenDevice(u"\\\\?\\nothing#{00000000-0000-0000-0000-000000000000}", &filter),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  testdriver::state().config.filter_create_status = STATUS_INSUFFICIENT_RESOURCES;
  auto path = ksuser::FindDeviceInterface(KSCATEGORY_CAPTURE, testdriver::kFilterReference)->path;
  // The driver's create fails with STATUS_INSUFFICIENT_RESOURCES, which reaches the application as
  // ERROR_NO_SYSTEM_RESOURCES.
  EXPECT_EQ(ksuser::OpenDevice(path, &filter), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  EXPECT_TRUE(testdriver::state().log.Contains("filter create"));
  EXPECT_FALSE(testdriver::state().log.Contains("filter close"));  // a failed create is not closed
  testdriver::state().config.filter_create_status = STATUS_SUCCESS;
  // The path is the same text in another case.
  for (auto& c : path) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
  ASSERT_EQ(ksuser::OpenDevice(path, &filter), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ksuser::CloseHandle(filter), static_cast<DWORD>(ERROR_SUCCESS));
  // The first close released the handle, so a second close of the same value fails.
  EXPECT_EQ(ksuser::CloseHandle(filter), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(testdriver::state().log.Contains("filter close"));
}

// While a filter handle is open, Stop returns STATUS_DEVICE_BUSY and the driver's stop never runs;
// after the close, Stop succeeds.
TEST_F(DeviceTest, AStopIsRefusedWhileAFilterIsOpen) {
  StartDevice();
  HANDLE filter = OpenFilter();
  EXPECT_EQ(pnp_->Stop(node_), STATUS_DEVICE_BUSY);
  EXPECT_FALSE(testdriver::state().log.Contains("stop"));
  ksuser::CloseHandle(filter);
  EXPECT_EQ(pnp_->Stop(node_), STATUS_SUCCESS);
}

// A property on the filter reaches a driver handler that finds its device and returns the same
// configuration-space value seen at start.
TEST_F(DeviceTest, AHandlerFindsItsDeviceAndReadsConfigurationSpace) {
  StartDevice();
  HANDLE filter = OpenFilter();
  ULONG value = 0;
  EXPECT_EQ(GetULong(filter, testdriver::kTestSet, testdriver::kBusData, &value), S_OK);
  EXPECT_EQ(value, 0xABCD1234u);
}

}  // namespace
}  // namespace kstest
