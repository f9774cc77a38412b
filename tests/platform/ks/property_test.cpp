// Property requests through the door: lookup, the size rules that run before any handler, the
// HRESULTs an application sees, copies in both directions, values tables, nodes and processes.
#include <array>
#include <cstring>

#include "tests/platform/ks/ks_fixture.h"

namespace kstest {
namespace {

// Each expected HRESULT is compared exactly against the value the door returns, so a constant must
// match the whole value and not only its code.
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
constexpr HRESULT kInvalidFunction = static_cast<HRESULT>(0x80070001);
constexpr HRESULT kInvalidUserBuffer = static_cast<HRESULT>(0x800706F8);
constexpr HRESULT kInsufficientBuffer = static_cast<HRESULT>(0x8007007A);
constexpr HRESULT kMoreData = static_cast<HRESULT>(0x800700EA);
constexpr HRESULT kInvalidParameter = static_cast<HRESULT>(0x80070057);
constexpr HRESULT kInvalidHandle = static_cast<HRESULT>(0x80070006);

// Fixture for every property test; each test starts with a started device and one open filter, and
// most requests go to that filter.
class PropertyTest : public KsTest {
 protected:
  // The order matters: the base setup runs first, and the device must be started before OpenFilter
  // can open a filter on it.
  void SetUp() override {
    KsTest::SetUp();
    StartDevice();
    filter_ = OpenFilter();
  }
  // Opened by SetUp; a test that needs the filter closed closes it itself.
  HANDLE filter_ = nullptr;
};

// One request the door must refuse, with the exact status and returned-byte count it must produce.
struct BadRequest {
  const char* what;
  GUID set;
  ULONG id;
  ULONG flags;
  ULONG request_length;  // bytes of the property buffer sent
  ULONG value_length;    // bytes of the value buffer sent
  // Exact HRESULT the request must return.
  HRESULT expected;
  // Value that must appear in the returned-bytes out parameter; it is nonzero only for the size
  // query.
  ULONG expected_returned;
};

// Each case sends from a zeroed 64-byte request buffer, so request_length can be shorter than the
// KSPROPERTY copied into it. The 8-byte value buffer is prefilled with 0x5C and must come back
// unchanged, which shows every refusal happens before any value bytes are copied out.
TEST_F(PropertyTest, BadRequestsGetTheStatusWindowsGivesAndTouchNothing) {
  // 20 bytes is short of the 24-byte KSPROPERTY (a 16-byte GUID and two ULONGs), and 36 bytes is
  // still short of kLongRequest's MinProperty. Only the zero-length GET reports bytes: 4, the
  // value size, together with kMoreData.
  const BadRequest cases[] = {
      {"unknown set", testdriver::kPinSet, 0, KSPROPERTY_TYPE_GET, 24, 4, kSetNotFound, 0},
      {"unknown id", testdriver::kTestSet, 99, KSPROPERTY_TYPE_GET, 24, 4, kNotFound, 0},
      {"get on a set-only item", testdriver::kTestSet, testdriver::kSetOnly, KSPROPERTY_TYPE_GET, 24, 4,
       kInvalidFunction, 0},
      {"set on a get-only item", testdriver::kTestSet, testdriver::kEchoSelector, KSPROPERTY_TYPE_SET, 24, 4,
       kInvalidFunction, 0},
      {"request shorter than a KSPROPERTY", testdriver::kTestSet, testdriver::kValue, KSPROPERTY_TYPE_GET, 20, 4,
       kInvalidUserBuffer, 0},
      {"request shorter than MinProperty", testdriver::kTestSet, testdriver::kLongRequest, KSPROPERTY_TYPE_GET, 36,
       4, kInvalidUserBuffer, 0},
      {"value shorter than MinData", testdriver::kTestSet, testdriver::kValue, KSPROPERTY_TYPE_SET, 24, 3,
       kInsufficientBuffer, 0},
      {"zero-length value: a size query", testdriver::kTestSet, testdriver::kValue, KSPROPERTY_TYPE_GET, 24, 0,
       kMoreData, 4},
      {"two request types at once", testdriver::kTestSet, testdriver::kValue,
       KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET, 24, 4, kInvalidParameter, 0},
  };
  for (const BadRequest& c : cases) {
    // Labels any failure inside the loop with the case's name.
    SCOPED_TRACE(c.what);
    // The buffer is large enough for any request_length in the table; only the first
    // request_length bytes are sent.
    std::array<std::uint8_t, 64> request{};
    KSPROPERTY property{c.set, c.id, c.flags};
    std::memcpy(request.data(), &property, sizeof property);
    std::array<std::uint8_t, 8> value;
    value.fill(0x5C);
    // Starts at 0xFFFF rather than 0, so a door that never writes the count fails even the cases
    // that expect 0.
    ULONG returned = 0xFFFF;
    // A zero value_length sends a null value pointer, the form a size query takes.
    EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, request.data(), c.request_length,
                                         c.value_length != 0 ? value.data() : nullptr, c.value_length, &returned),
              c.expected);
    EXPECT_EQ(returned, c.expected_returned);
    for (std::uint8_t byte : value) EXPECT_EQ(byte, 0x5C);
  }
  // After every refused request the value must still be its starting 7, so the 3-byte SET never
  // reached the setter.
  ULONG value = 0;
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kValue, &value), S_OK);
  EXPECT_EQ(value, 7u);  // nothing reached the setter
  // 300 passes all the door's size checks and is refused by the handler itself. 200 is stored and
  // read back, so the handler is reachable.
  EXPECT_EQ(SetULong(filter_, testdriver::kTestSet, testdriver::kValue, 300), kInvalidParameter);  // handler's no
  EXPECT_EQ(SetULong(filter_, testdriver::kTestSet, testdriver::kValue, 200), S_OK);
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kValue, &value), S_OK);
  EXPECT_EQ(value, 200u);
}

// A GET copies the caller's value buffer into the driver as well as out of it, and copies out only
// the byte count the handler reports.
TEST_F(PropertyTest, AGetCarriesTheValueBufferInAndOnlyTheReportedBytesOut) {
  // 21 goes in through the value buffer; the handler reads it and writes 42 back in place. A door
  // that only copied out would never show the 21 to the handler.
  ULONG selector = 21;
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kEchoSelector, &selector), S_OK);
  EXPECT_EQ(selector, 42u);

  // The buffer is prefilled with 0x11. The handler reports 2 bytes, so only the first two bytes
  // become 0xAB and the other six keep 0x11.
  std::array<std::uint8_t, 8> answer;
  answer.fill(0x11);
  KSPROPERTY property{testdriver::kTestSet, testdriver::kShortAnswer, KSPROPERTY_TYPE_GET};
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, answer.data(),
                                       answer.size(), &returned),
            S_OK);
  EXPECT_EQ(returned, 2u);
  EXPECT_EQ(answer, (std::array<std::uint8_t, 8>{0xAB, 0xAB, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));

  // A handler that claims more than the buffer holds gets no more than the buffer copied.
  struct {
    // Only sizeof value, 4 bytes, is passed as the buffer length.
    ULONG value;
    // Sits right after value; any copy longer than 4 bytes would overwrite it.
    ULONG canary;
  } guarded{0, 0xCAFEF00D};
  // The same KSPROPERTY is reused with only the item id changed.
  property.Id = testdriver::kOverrunner;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &guarded.value,
                                       sizeof guarded.value, &returned),
            S_OK);
  EXPECT_EQ(guarded.value, 0x11223344u);
  EXPECT_EQ(guarded.canary, 0xCAFEF00Du);
}

// The request is a KSPROPERTY followed by four ULONGs, 40 bytes. The handler answers with the last
// word, 0x77, so the door must pass the whole request and not only a KSPROPERTY-sized prefix.
TEST_F(PropertyTest, ARequestLongerThanAKspropertyReachesTheHandlerWhole) {
  struct {
    KSPROPERTY property;
    ULONG words[4];
  } request{{testdriver::kTestSet, testdriver::kLongRequest, KSPROPERTY_TYPE_GET}, {1, 2, 3, 0x77}};
  ULONG value = 0;
  // A null returned-bytes pointer is accepted.
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &value, sizeof value,
                                       nullptr),
            S_OK);
  EXPECT_EQ(value, 0x77u);
}

TEST_F(PropertyTest, BasicSupportAndDefaultsComeFromTheValuesTable) {
  // A basic-support request with a 4-byte buffer gets only the access flags.
  KSPROPERTY property{testdriver::kTestSet, testdriver::kValue, KSPROPERTY_TYPE_BASICSUPPORT};
  ULONG access = 0;
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &access,
                                       sizeof access, &returned),
            S_OK);
  EXPECT_EQ(access, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);

  // A null buffer with length 0 is a size query: it returns kMoreData and sets returned to the
  // full basic-support size.
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, nullptr, 0,
                                       &returned),
            kMoreData);
  // This layout is what the handler writes for an item whose values table has one member list
  // holding one stepping range. The size query must report exactly this size.
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    KSPROPERTY_STEPPING_LONG range;
  } support{};
  EXPECT_EQ(returned, sizeof support);
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &support,
                                       sizeof support, &returned),
            S_OK);
  // DescriptionSize covers the description together with its member lists.
  EXPECT_EQ(support.description.DescriptionSize, sizeof support);
  EXPECT_EQ(support.description.PropTypeSet.Id, VT_UI4);
  EXPECT_EQ(support.description.MembersListCount, 1u);
  EXPECT_EQ(support.header.MembersFlags, KSPROPERTY_MEMBER_RANGES);
  EXPECT_EQ(support.range.SteppingDelta, 1u);
  EXPECT_EQ(support.range.Bounds.SignedMinimum, 0);
  // A range of 0 to 255 in steps of 1 agrees with the handler refusing 300 in the first test.
  EXPECT_EQ(support.range.Bounds.SignedMaximum, 255);

  // The same item with the default-values flag gets the default member from its values table.
  property.Flags = KSPROPERTY_TYPE_DEFAULTVALUES;
  struct {
    KSPROPERTY_DESCRIPTION description;
    KSPROPERTY_MEMBERSHEADER header;
    ULONG value;
  } defaults{};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &defaults,
                                       sizeof defaults, &returned),
            S_OK);
  EXPECT_EQ(defaults.header.Flags, KSPROPERTY_MEMBER_FLAG_DEFAULT);
  // 128 comes from the table and not from the item's current value.
  EXPECT_EQ(defaults.value, 128u);

  // An item without a values table answers the access flags and the general type.
  property = KSPROPERTY{testdriver::kTestSet, testdriver::kSetOnly, KSPROPERTY_TYPE_BASICSUPPORT};
  // A buffer the size of a bare description is enough for an item with no values table.
  KSPROPERTY_DESCRIPTION bare{};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &bare, sizeof bare,
                                       &returned),
            S_OK);
  // Set and basic support are listed, but not get, since the item serves only sets.
  EXPECT_EQ(bare.AccessFlags, KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_SET);
  EXPECT_EQ(bare.PropTypeSet.Id, VT_ILLEGAL);

  // SETSUPPORT with id 0 and no buffer asks only whether the set exists; success is the whole
  // answer.
  property = KSPROPERTY{testdriver::kTestSet, 0, KSPROPERTY_TYPE_SETSUPPORT};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, nullptr, 0, nullptr),
            S_OK);
}

TEST_F(PropertyTest, NodeRequestsReachTheNodesAutomationTable) {
  // The request is a node property (KSPROPERTY, node id and a reserved field) followed by a
  // channel number. The node's item needs that trailing channel.
  KSNODEPROPERTY_AUDIO_CHANNEL request{};
  // The topology flag makes the door route the request by NodeId to that node's automation table
  // instead of the filter's.
  request.NodeProperty.Property = {KSPROPSETID_Audio, 4, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY};
  request.NodeProperty.NodeId = 0;
  request.Channel = 3;
  LONG level = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                       nullptr),
            S_OK);
  // 103 is the handler's starting level for channel 3.
  EXPECT_EQ(level, 103);
  request.NodeProperty.Property.Flags = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;
  level = 50;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                       nullptr),
            S_OK);
  // A read on channel 0 after the set through channel 3 must return the 50 written there.
  request.NodeProperty.Property.Flags = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
  request.Channel = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                       nullptr),
            S_OK);
  EXPECT_EQ(level, 50);
  // The node's item needs the channel: a bare node request is too short.
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(KSNODEPROPERTY), &level,
                                       sizeof level, nullptr),
            kInvalidUserBuffer);
  // A node id with no matching node has no handler and gets kInvalidFunction.
  request.NodeProperty.NodeId = 5;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                       nullptr),
            kInvalidFunction);
  // Without the topology flag the filter has no audio set.
  request.NodeProperty.NodeId = 0;
  request.NodeProperty.Property.Flags = KSPROPERTY_TYPE_GET;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &level, sizeof level,
                                       nullptr),
            kSetNotFound);
}

// Handles remember the process that opened them, and handlers can see the caller's process.
TEST_F(PropertyTest, RequestsCarryTheCallersProcessAndHandlesBelongToTheirProcess) {
  ULONG process = 0;
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kCallerProcess, &process), S_OK);
  // Outside any scope, requests come from the default process.
  EXPECT_EQ(process, ksuser::kDefaultProcessId);
  {
    // For the rest of this block, calls appear to come from kOtherProcess; the previous process is
    // restored when the scope ends.
    ksuser::ProcessScope other(kOtherProcess);
    // filter_ belongs to the default process, so using it from another process fails with
    // kInvalidHandle.
    EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kCallerProcess, &process), kInvalidHandle);
    HANDLE own = OpenFilter();
    // Opening the filter records the opening process in the driver's state.
    EXPECT_EQ(testdriver::state().last_process_id.load(), kOtherProcess);
    EXPECT_EQ(GetULong(own, testdriver::kTestSet, testdriver::kCallerProcess, &process), S_OK);
    EXPECT_EQ(process, kOtherProcess);
    // Closing another process's handle fails and leaves it open. That is why filter_ still works
    // once the scope ends.
    EXPECT_EQ(ksuser::CloseHandle(filter_), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kValue, &process), S_OK);
}

// The kTakesControl handler takes the filter's control mutex even though it already runs under it.
// It returns the pin count, which is 1 after one capture pin.
TEST_F(PropertyTest, AHandlerMayTakeTheControlMutexItIsCalledUnder) {
  HANDLE pin = CreateCapturePin(filter_);
  ULONG pins = 0;
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kTakesControl, &pins), S_OK);
  EXPECT_EQ(pins, 1u);
  EXPECT_EQ(SetState(pin, KSSTATE_PAUSE), S_OK);  // and it is free again afterwards
}

TEST_F(PropertyTest, KsEditGivesTheFilterAPrivateDescriptorFreedWithIt) {
  HANDLE second = OpenFilter();
  ULONG pins = 0;
  // While the pool refuses kVamp allocations, the handler's KsEdit cannot make a copy, and its
  // failure status reaches the application.
  ksim::pool::FailTag(testdriver::kVamp);
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kEditDescriptor, &pins),
            static_cast<HRESULT>(0x800705AA));  // no private copy: the filter keeps the shared one
  // Allocations succeed again from here on.
  ksim::pool::ClearFaults();
  EXPECT_EQ(GetULong(filter_, testdriver::kTestSet, testdriver::kEditDescriptor, &pins), S_OK);
  EXPECT_EQ(pins, 3u);
  // A successful edit leaves two kVamp blocks outstanding, owned by this filter's private copy.
  // They must be freed when the filter closes.
  EXPECT_EQ(ksim::pool::OutstandingBlocks(testdriver::kVamp), 2u);
  // The edited copy allows two capture pins on this filter only.
  HANDLE a, b, c;
  EXPECT_EQ(CreatePin(filter_, testdriver::kCapturePin, &a), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(CreatePin(filter_, testdriver::kCapturePin, &b), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(CreatePin(second, testdriver::kCapturePin, &c), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE d;
  // The second filter keeps the shared descriptor, so after one capture pin its next creation
  // fails with ERROR_NO_SYSTEM_RESOURCES.
  EXPECT_EQ(CreatePin(second, testdriver::kCapturePin, &d), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  // second stays open. The kVamp count drops to zero anyway once filter_ closes, so the private
  // blocks belonged to filter_ alone.
  for (HANDLE h : {a, b, c, filter_}) ksuser::CloseHandle(h);
  EXPECT_EQ(ksim::pool::OutstandingBlocks(testdriver::kVamp), 0u);
}

}  // namespace
}  // namespace kstest
