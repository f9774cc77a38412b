// Pins: the pin properties a filter answers, data intersection, creation from a connect structure
// and a format, states through the intermediate steps, format changes, framing and master clocks.
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/ks/ks_fixture.h"

namespace kstest {
namespace {

using Entries = std::vector<std::string>;

// Every pin test starts with the device started and one filter open on the capture interface;
// KsTest's TearDown closes filter_ and any pins a test leaves open.
class PinTest : public KsTest {
 protected:
  void SetUp() override {
    KsTest::SetUp();
    StartDevice();
    filter_ = OpenFilter();
  }

  template <class T>
  HRESULT PinProperty(HANDLE handle, ULONG id, ULONG pin_id, T* value, ULONG length = sizeof(T),
                      ULONG* returned = nullptr) {
    // A zero-initialised KSP_PIN is a GET on the Pin set for one pin id; a length of 0 turns the
    // call into a size query.
    KSP_PIN request{};
    request.Property = {KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET};
    request.PinId = pin_id;
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &request, sizeof request, value, length, returned);
  }

  // KSP_PIN, then a KSMULTIPLE_ITEM of the caller's ranges.
  HRESULT Intersect(std::vector<KS_DATARANGE_VIDEO> ranges, void* out, ULONG length, ULONG* returned,
                    ULONG claimed_size = 0) {
    // The buffer holds the KSP_PIN, then a KSMULTIPLE_ITEM header, then the ranges back to back;
    // with two ranges the header's Size is sizeof(KSMULTIPLE_ITEM) + 2 ×
    // sizeof(KS_DATARANGE_VIDEO).
    std::vector<std::uint8_t> request(sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) +
                                      ranges.size() * sizeof(KS_DATARANGE_VIDEO));
    KSP_PIN pin{};
    pin.Property = {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET};
    pin.PinId = testdriver::kCapturePin;
    // Size covers everything after the KSP_PIN, header included.
    KSMULTIPLE_ITEM list{static_cast<ULONG>(request.size() - sizeof(KSP_PIN)), static_cast<ULONG>(ranges.size())};
    // A nonzero claimed_size overwrites Size, so a test can send a header that disagrees with the
    // bytes actually sent.
    if (claimed_size != 0) list.Size = claimed_size;
    std::memcpy(request.data(), &pin, sizeof pin);
    std::memcpy(request.data() + sizeof pin, &list, sizeof list);
    // The copy is skipped for an empty list, where data() need not point anywhere.
    if (!ranges.empty()) {
      std::memcpy(request.data() + sizeof pin + sizeof list, ranges.data(),
                  ranges.size() * sizeof(KS_DATARANGE_VIDEO));
    }
    return KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, request.data(),
                                      static_cast<ULONG>(request.size()), out, length, returned);
  }

  HANDLE filter_ = nullptr;
};

TEST_F(PinTest, TheFilterAnswersThePinPropertiesAnApplicationNeeds) {
  ULONG count = 0;
  // CTYPES takes a plain KSPROPERTY and reports the filter's three pin types.
  EXPECT_EQ(GetULong(filter_, KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, &count), S_OK);
  EXPECT_EQ(count, 3u);
  KSPIN_DATAFLOW flow{};
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_DATAFLOW, testdriver::kCapturePin, &flow), S_OK);
  EXPECT_EQ(flow, KSPIN_DATAFLOW_OUT);
  KSPIN_COMMUNICATION communication{};
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_COMMUNICATION, testdriver::kAnalogPin, &communication), S_OK);
  EXPECT_EQ(communication, KSPIN_COMMUNICATION_NONE);
  GUID category{};
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_CATEGORY, testdriver::kCapturePin, &category), S_OK);
  EXPECT_EQ(category, PINNAME_VIDEO_CAPTURE);
  // Seeded with 9 so that an untouched buffer cannot pass as 0.
  ULONG necessary = 9;
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_NECESSARYINSTANCES, testdriver::kCapturePin, &necessary), S_OK);
  EXPECT_EQ(necessary, 0u);
  // Pin id 7 is beyond the three pin types, so the property fails.
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_DATAFLOW, 7, &flow), static_cast<HRESULT>(0x80070057));

  KSPIN_CINSTANCES instances{};
  // PossibleCount 1 is the capture pin's instance limit; CurrentCount follows the pins now open.
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_CINSTANCES, testdriver::kCapturePin, &instances), S_OK);
  EXPECT_EQ(instances.PossibleCount, 1u);
  EXPECT_EQ(instances.CurrentCount, 0u);
  HANDLE pin = CreateCapturePin(filter_);
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_CINSTANCES, testdriver::kCapturePin, &instances), S_OK);
  EXPECT_EQ(instances.CurrentCount, 1u);
  // The global count on a second filter still shows the pin created on filter_, so it counts
  // across filters; other_filter is left for TearDown to close.
  HANDLE other_filter = OpenFilter();
  EXPECT_EQ(PinProperty(other_filter, KSPROPERTY_PIN_GLOBALCINSTANCES, testdriver::kCapturePin, &instances), S_OK);
  EXPECT_EQ(instances.CurrentCount, 1u);
  ksuser::CloseHandle(pin);

  // Mediums: the analog pin's own, the capture pin the standard one.
  struct {
    // Room for exactly one medium; the capture pin's answer reuses the same buffer, and only its
    // Set is checked.
    KSMULTIPLE_ITEM header;
    KSPIN_MEDIUM medium;
  } mediums{};
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_MEDIUMS, testdriver::kAnalogPin, &mediums), S_OK);
  EXPECT_EQ(mediums.header.Count, 1u);
  EXPECT_EQ(mediums.medium.Set, testdriver::kMedium);
  EXPECT_EQ(mediums.medium.Id, 7u);
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_MEDIUMS, testdriver::kCapturePin, &mediums), S_OK);
  EXPECT_EQ(mediums.medium.Set, KSMEDIUMSETID_Standard);

  char16_t name[64] = {};
  ULONG returned = 0;
  // Length 0 is a size query: it fails and reports 78 bytes, which is the 38 characters of a
  // braced GUID plus a terminator, 2 bytes each.
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_NAME, testdriver::kCapturePin, name, 0, &returned),
            static_cast<HRESULT>(0x800700EA));
  EXPECT_EQ(returned, 39u * 2);
  EXPECT_EQ(PinProperty(filter_, KSPROPERTY_PIN_NAME, testdriver::kCapturePin, name, sizeof name), S_OK);
  EXPECT_EQ(std::u16string(name), u"{6F814BE9-9AF6-43CF-9249-C0340100021D}");
}

TEST_F(PinTest, TheFilterDescribesItsNodesAndConnections) {
  // Each reply buffer is sized for exactly the expected count (one node, two connections, two
  // categories); between calls only Id changes, while the set and flags stay.
  KSPROPERTY property{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
  struct {
    KSMULTIPLE_ITEM header;
    GUID type;
  } nodes{};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &nodes, sizeof nodes,
                                       nullptr),
            S_OK);
  EXPECT_EQ(nodes.header.Count, 1u);
  EXPECT_EQ(nodes.type, KSNODETYPE_VOLUME);
  property.Id = KSPROPERTY_TOPOLOGY_CONNECTIONS;
  struct {
    KSMULTIPLE_ITEM header;
    KSTOPOLOGY_CONNECTION connections[2];
  } connections{};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &connections,
                                       sizeof connections, nullptr),
            S_OK);
  EXPECT_EQ(connections.header.Count, 2u);
  // The first connection starts at a filter pin rather than a node, and the second ends at the
  // capture pin.
  EXPECT_EQ(connections.connections[0].FromNode, KSFILTER_NODE);
  EXPECT_EQ(connections.connections[1].ToNodePin, testdriver::kCapturePin);
  property.Id = KSPROPERTY_TOPOLOGY_CATEGORIES;
  struct {
    KSMULTIPLE_ITEM header;
    GUID categories[2];
  } categories{};
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &property, sizeof property, &categories,
                                       sizeof categories, nullptr),
            S_OK);
  EXPECT_EQ(categories.categories[1], KSCATEGORY_VIDEO);
}

TEST_F(PinTest, DataRangesFollowTheSizeRules) {
  ULONG returned = 0;
  const ULONG total = sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(KS_DATARANGE_VIDEO);
  // PinId is left at zero by value-initialisation, so these are pin 0's ranges.
  KSP_PIN request{};
  request.Property = {KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET};
  // A null, zero-length buffer is a size query: it fails but returns the full list size in
  // returned.
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, nullptr, 0, &returned),
            static_cast<HRESULT>(0x800700EA));
  EXPECT_EQ(returned, total);
  KSMULTIPLE_ITEM header{};
  // A buffer exactly one KSMULTIPLE_ITEM long succeeds and receives just the header, with the
  // list's Size and Count.
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, &header, sizeof header,
                                       &returned),
            S_OK);
  EXPECT_EQ(header.Size, total);
  EXPECT_EQ(header.Count, 2u);
  // One byte short of the full list is neither a size query nor a header read, so it fails with a
  // different code.
  std::vector<std::uint8_t> list(total - 1);
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, list.data(),
                                       static_cast<ULONG>(list.size()), &returned),
            static_cast<HRESULT>(0x8007007A));
  list.resize(total);
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, list.data(), total,
                                       &returned),
            S_OK);
  KS_DATARANGE_VIDEO second;
  // The second range starts after the header and one whole range.
  std::memcpy(&second, list.data() + sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_VIDEO), sizeof second);
  EXPECT_EQ(second.VideoInfoHeader.bmiHeader.biWidth, 32);
  // Without constrained ranges the constrained list is the list of ranges.
  request.Property.Id = KSPROPERTY_PIN_CONSTRAINEDDATARANGES;
  EXPECT_EQ(KsSynchronousDeviceControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof request, nullptr, 0, &returned),
            static_cast<HRESULT>(0x800700EA));
  EXPECT_EQ(returned, total);
}

TEST_F(PinTest, DataIntersectionGoesThroughThePinsIntersectHandler) {
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  ULONG returned = 0;
  std::vector<KS_DATARANGE_VIDEO> wanted = {testdriver::VideoRange(16, 16), testdriver::VideoRange(32, 24)};
  // 152 is sizeof(KSDATAFORMAT) 64 plus sizeof(KS_VIDEOINFOHEADER) 88, the size of the single
  // format the handler would write.
  EXPECT_EQ(Intersect(wanted, nullptr, 0, &returned), static_cast<HRESULT>(0x800700EA));
  EXPECT_EQ(returned, 152u);
  // 100 bytes is below 152 and not zero, so it is refused as too small rather than treated as a
  // size query.
  EXPECT_EQ(Intersect(wanted, &format, 100, &returned), static_cast<HRESULT>(0x8007007A));
  EXPECT_EQ(Intersect(wanted, &format, sizeof format, &returned), S_OK);
  EXPECT_EQ(returned, 152u);
  EXPECT_EQ(format.DataFormat.FormatSize, 152u);
  // Width 32 shows the result came from the caller's 32 × 24 range, not from the first, 16 × 16,
  // one.
  EXPECT_EQ(format.VideoInfoHeader.bmiHeader.biWidth, 32);
  // A list whose only range is 10 × 10 gets a no-match code instead of a format.
  EXPECT_EQ(Intersect({testdriver::VideoRange(10, 10)}, &format, sizeof format, &returned),
            static_cast<HRESULT>(0x80070491));
  // A list that claims more than was sent is refused before any handler runs.
  EXPECT_EQ(Intersect(wanted, &format, sizeof format, &returned, 4096), static_cast<HRESULT>(0x80070057));
}

TEST_F(PinTest, CreationMatchesARangeAndHonoursTheInstanceLimit) {
  struct Case {
    const char* what;
    ULONG pin_id;
    LONG width;
    DWORD expected;
  };
  const Case cases[] = {
      {"no range of that size", testdriver::kCapturePin, 10, ERROR_NO_MATCH},
      {"a pin nobody can connect to", testdriver::kAnalogPin, 64, ERROR_INVALID_FUNCTION},
      {"no such pin", 9, 64, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The handle starts non-null so that the check below proves KsCreatePin clears it on failure.
    HANDLE pin = reinterpret_cast<HANDLE>(1);
    // Height is width × 3 / 4: 64 gives 48, and 10 gives 7.
    EXPECT_EQ(CreatePin(filter_, c.pin_id, &pin, c.width, c.width * 3 / 4), c.expected);
    EXPECT_EQ(pin, nullptr);
  }
  PinRequest request = ConnectTo(testdriver::kCapturePin);
  // The test's own medium set is not one the capture pin offers, so no range matches.
  request.connect.Medium.Set = testdriver::kMedium;
  HANDLE pin;
  EXPECT_EQ(KsCreatePin(filter_, &request.connect, 0, &pin), static_cast<DWORD>(ERROR_NO_MATCH));
  request = ConnectTo(testdriver::kCapturePin);
  // 12 bytes is smaller than the 64-byte KSDATAFORMAT header, so the format is refused as an
  // invalid parameter.
  request.format.DataFormat.FormatSize = 12;
  EXPECT_EQ(KsCreatePin(filter_, &request.connect, 0, &pin), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE small;
  ASSERT_EQ(CreatePin(filter_, testdriver::kCapturePin, &small, 32, 24), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(testdriver::state().log.Contains("format 32"));
  HANDLE second;
  // The instance limit of 1 is reached while small is open; once it closes, the same request
  // succeeds, and second is left for TearDown.
  EXPECT_EQ(CreatePin(filter_, testdriver::kCapturePin, &second), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
  ksuser::CloseHandle(small);
  EXPECT_EQ(CreatePin(filter_, testdriver::kCapturePin, &second), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(PinTest, AFilterClosedBeforeItsPinLivesUntilThePinCloses) {
  HANDLE pin = CreateCapturePin(filter_);
  // Closing the filter handle succeeds, yet the driver's filter close waits for the pin.
  EXPECT_EQ(ksuser::CloseHandle(filter_), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(testdriver::state().log.Contains("filter close"));
  EXPECT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  ULONG held = 0;
  // The value is not checked; the query shows the pin still answers while its filter handle is
  // gone.
  EXPECT_EQ(GetULong(pin, testdriver::kPinSet, testdriver::kHeldClones, &held), S_OK);
  EXPECT_EQ(ksuser::CloseHandle(pin), static_cast<DWORD>(ERROR_SUCCESS));
  Entries log = testdriver::state().log.Entries();
  ASSERT_GE(log.size(), 2u);
  // Closing the pin logs its own close and then the deferred filter close, in that order.
  EXPECT_EQ(log[log.size() - 2], "pin close");
  EXPECT_EQ(log.back(), "filter close");
}

TEST_F(PinTest, StatesPassThroughTheIntermediateStepsBothWays) {
  HANDLE pin = CreateCapturePin(filter_);
  // Creation's log entries are cleared so that only state changes remain.
  testdriver::state().log.Clear();
  EXPECT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  KSSTATE state = KSSTATE_STOP;
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                       nullptr),
            S_OK);
  EXPECT_EQ(state, KSSTATE_RUN);
  EXPECT_EQ(SetState(pin, KSSTATE_STOP), S_OK);
  // KSSTATE values 0 to 3 are STOP, ACQUIRE, PAUSE and RUN; each request moves one step at a time,
  // up and then down.
  EXPECT_EQ(testdriver::state().log.Entries(),
            (Entries{"state 0 -> 1", "state 1 -> 2", "state 2 -> 3", "state 3 -> 2", "state 2 -> 1", "state 1 -> 0"}));
  // 7 is not a KSSTATE value, and the SET is refused.
  EXPECT_EQ(SetULong(pin, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, 7), static_cast<HRESULT>(0x80070057));
}

TEST_F(PinTest, AFailedStepLeavesThePinInTheLastStateReached) {
  testdriver::state().config.set_state_status = STATUS_UNSUCCESSFUL;
  HANDLE pin = CreateCapturePin(filter_);
  // The state query below reads PAUSE, so the steps to ACQUIRE and PAUSE succeeded and the
  // configured failure stopped the step into RUN.
  EXPECT_EQ(SetState(pin, KSSTATE_RUN), static_cast<HRESULT>(0x8007001F));
  KSSTATE state = KSSTATE_STOP;
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_STATE, KSPROPERTY_TYPE_GET};
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &state, sizeof state,
                                       nullptr),
            S_OK);
  EXPECT_EQ(state, KSSTATE_PAUSE);
}

TEST_F(PinTest, AFormatSetOnARunningPinReachesSetDataFormat) {
  HANDLE pin = CreateCapturePin(filter_);
  ASSERT_EQ(SetState(pin, KSSTATE_RUN), S_OK);
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT, KSPROPERTY_TYPE_SET};
  KS_DATAFORMAT_VIDEOINFOHEADER format = testdriver::VideoFormat(32, 24);
  // A format set on a running pin reaches the driver, which refuses it and logs the attempt.
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &format, sizeof format,
                                       nullptr),
            static_cast<HRESULT>(0x80070016));  // ERROR_BAD_COMMAND: the driver's STATUS_INVALID_DEVICE_STATE
  EXPECT_TRUE(testdriver::state().log.Contains("format change while running"));
  property.Flags = KSPROPERTY_TYPE_GET;
  KS_DATAFORMAT_VIDEOINFOHEADER current{};
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &current,
                                       sizeof current, &returned),
            S_OK);
  // 152 bytes is the current KS_DATAFORMAT_VIDEOINFOHEADER, still the 64 × 48 format the pin was
  // created with.
  EXPECT_EQ(returned, 152u);
  EXPECT_EQ(current.VideoInfoHeader.bmiHeader.biWidth, 64);  // the refused format did not stay

  ASSERT_EQ(SetState(pin, KSSTATE_STOP), S_OK);
  // Once the pin is stopped, the same format is accepted and logged with its width.
  property.Flags = KSPROPERTY_TYPE_SET;
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &format, sizeof format,
                                       nullptr),
            S_OK);
  EXPECT_TRUE(testdriver::state().log.Contains("format change 32"));
}

TEST_F(PinTest, ThePinReportsItsAllocatorFraming) {
  HANDLE pin = CreateCapturePin(filter_);
  KSPROPERTY property{KSPROPSETID_Connection, KSPROPERTY_CONNECTION_ALLOCATORFRAMING_EX, KSPROPERTY_TYPE_GET};
  KSALLOCATOR_FRAMING_EX framing{};
  ULONG returned = 0;
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &framing,
                                       sizeof framing, &returned),
            S_OK);
  // The reply fits in the structure's single built-in framing item, so returned equals its size.
  EXPECT_EQ(returned, sizeof framing);
  EXPECT_EQ(framing.FramingItem[0].Frames, 4u);
  EXPECT_EQ(framing.FramingItem[0].Flags, 0x80000007u);
  EXPECT_EQ(framing.FramingItem[0].MemoryType, KSMEMORY_TYPE_KERNEL_NONPAGED);
  // The older ALLOCATORFRAMING property gives the same frame count, and its FrameSize equals the
  // 4608-byte default extent of KsTest::Read.
  property.Id = KSPROPERTY_CONNECTION_ALLOCATORFRAMING;
  KSALLOCATOR_FRAMING simple{};
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &property, sizeof property, &simple, sizeof simple,
                                       &returned),
            S_OK);
  EXPECT_EQ(simple.Frames, 4u);
  EXPECT_EQ(simple.FrameSize, 4608u);
}

TEST_F(PinTest, TheMasterClockIsTheOneAssignedOrNone) {
  HANDLE pin = CreateCapturePin(filter_);
  LONGLONG time = 0;
  KSPROPERTY clock_time{testdriver::kPinSet, testdriver::kClockTime, KSPROPERTY_TYPE_GET};
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &clock_time, sizeof clock_time, &time, sizeof time,
                                       nullptr),
            static_cast<HRESULT>(0x8007001F));  // no clock: STATUS_UNSUCCESSFUL

  HANDLE clock = nullptr;
  // CreateClock returns a handle to a clock object; the SET passes that handle value as the
  // property data.
  ASSERT_EQ(ksuser::CreateClock(&clock), static_cast<DWORD>(ERROR_SUCCESS));
  KSPROPERTY master{KSPROPSETID_Stream, KSPROPERTY_STREAM_MASTERCLOCK, KSPROPERTY_TYPE_SET};
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &master, sizeof master, &clock, sizeof clock, nullptr),
            S_OK);
  // The clock object reads the machine time itself; it has no time to set.
  KSPROPERTY read_clock{KSPROPSETID_Clock, KSPROPERTY_CLOCK_TIME, KSPROPERTY_TYPE_GET};
  LONGLONG own = -1;
  ULONG returned = 0;
  // The clock object answers with the current machine time in an 8-byte count.
  EXPECT_EQ(KsSynchronousDeviceControl(clock, IOCTL_KS_PROPERTY, &read_clock, sizeof read_clock, &own, sizeof own,
                                       &returned),
            S_OK);
  EXPECT_EQ(own, sim::CurrentClock().Now());
  EXPECT_EQ(returned, sizeof own);
  // A 4-byte buffer is too small for the 8-byte time and fails.
  EXPECT_NE(KsSynchronousDeviceControl(clock, IOCTL_KS_PROPERTY, &read_clock, sizeof read_clock, &own, 4, &returned),
            S_OK);
  read_clock.Flags = KSPROPERTY_TYPE_SET;
  EXPECT_NE(KsSynchronousDeviceControl(clock, IOCTL_KS_PROPERTY, &read_clock, sizeof read_clock, &own, sizeof own,
                                       &returned),
            S_OK);
  ksuser::CloseHandle(clock);  // the pin keeps its own reference
  // Ten milliseconds of machine time pass while this thread waits.
  HANDLE never = ksuser::CreateEventW(true, false);
  // Waiting on an event that is never signaled runs out its 10 ms timeout, moving machine time
  // forward by at least 100,000 units of 100 ns.
  LONGLONG before = sim::CurrentClock().Now();
  EXPECT_EQ(ksuser::WaitForSingleObject(never, 10), ksuser::kWaitTimeout);
  ksuser::CloseHandle(never);
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &clock_time, sizeof clock_time, &time, sizeof time,
                                       nullptr),
            S_OK);
  // The pin's time now comes from the assigned clock, even though the application closed its
  // handle.
  EXPECT_GE(time, before + 10 * 10'000);
  EXPECT_EQ(time, sim::CurrentClock().Now());

  HANDLE none = nullptr;
  // Setting a null handle detaches the master clock, and the clock-time property fails again.
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &master, sizeof master, &none, sizeof none, nullptr),
            S_OK);
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &clock_time, sizeof clock_time, &time, sizeof time,
                                       nullptr),
            static_cast<HRESULT>(0x8007001F));
  // 0x7770 is not an open handle, so the SET fails.
  HANDLE bogus = reinterpret_cast<HANDLE>(0x7770);
  EXPECT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &master, sizeof master, &bogus, sizeof bogus, nullptr),
            static_cast<HRESULT>(0x80070006));
}

}  // namespace
}  // namespace kstest
