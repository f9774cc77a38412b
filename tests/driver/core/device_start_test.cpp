// A card started through Plug and Play: the filters it publishes, its failed starts, stop and
// start again, and power changes. Every test ends with nothing outstanding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/core/device_callbacks.h"
#include "driver/ks/capture_descriptors.h"
#include "host/machine_host.h"
#include "platform/kernel/debug/debug_log.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/interrupt.h"
#include "platform/kernel/thread.h"
#include "platform/ks/guid_text.h"
#include "platform/ks/user/ks_user.h"
#include "tests/support/kernel_fixture.h"

namespace {

using sim::tw5864::BoardConfig;

// Reads only the last group of a braced GUID string: in "{8-4-4-4-12}" form the twelve hex digits
// begin at offset 25, so "{6F814BE9-9AF6-43CF-9249-C0340100021D}" gives the tail 0xC0340100021D.
// The fourth group is passed fixed as 0x9249 too, so any other prefix in text is ignored.
GUID Guid(const char* text) {
  // "{6F814BE9-9AF6-43CF-9249-C0HHNN00TT1D}" -> its Data4 tail; the first three groups are fixed.
  std::string s(text);
  unsigned long long tail = std::stoull(s.substr(25, 12), nullptr, 16);
  return KsGuid(0x6F814BE9, 0x9AF6, 0x43CF, 0x9249, tail);
}

// Collects the reference GUIDs of the interfaces enumerated under a category, in enumeration
// order; interfaces without a reference GUID are skipped, so the size counts filters and two
// results compare equal only in the same order.
std::vector<GUID> References(const GUID& category) {
  std::vector<GUID> found;
  for (const ksuser::DeviceInterface& each : ksuser::EnumerateDeviceInterfaces(category)) {
    if (each.has_reference_guid) found.push_back(each.reference_guid);
  }
  return found;
}

// True when an interface of the category carries exactly that reference GUID; only the last group
// of the string matters, as Guid reads it.
bool Published(const GUID& category, const char* reference) {
  return ksuser::FindDeviceInterface(category, Guid(reference)).has_value();
}

// Whole-line match against the captured debug log; a line that merely contains the text does not
// count.
bool Logged(const std::string& line) {
  for (const std::string& l : ksim::DebugLog::Lines()) {
    if (l == line) return true;
  }
  return false;
}

class DeviceStartTest : public testing_support::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Cleared before the host is made, so the lines logged while it loads the driver are kept and
    // no earlier test's lines remain.
    ksim::DebugLog::Clear();
    host_ = std::make_unique<host::CardHost>();
    // load_status reports the driver's load result, and every test below assumes it succeeded.
    ASSERT_EQ(host_->load_status(), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Handles a test left open in the simulated process are closed before the host that owns the
    // driver is destroyed.
    ksuser::CloseProcessHandles();
    host_.reset();
    // A service fault armed but never reached would otherwise fail a call in the next test.
    ksim::ClearServiceFaults();
    KernelTest::TearDown();
  }

  // The KS device belongs to the object attached above the node's physical device object; the
  // result is null when no KS device is found for it.
  CDevice* DeviceOfNode(std::size_t i) {
    PKSDEVICE ks = KsGetDeviceForDeviceObject(host_->node(i)->pdo->AttachedDevice);
    return ks == nullptr ? nullptr : DeviceOf(ks);
  }

  std::unique_ptr<host::CardHost> host_;
};

// PlugAndStart both adds and starts the card, so STATUS_SUCCESS here means the whole start path
// ran.
TEST_F(DeviceStartTest, FourInputCardPublishesFourVideoAndFourAudioFilters) {
  EXPECT_TRUE(Logged("ZELMORA - DriverEntry() 1.1.0.186.0 (2019.07.23) (X64)"));
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);

  // One video and one audio filter are published for each of the card's four inputs.
  EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 4u);
  EXPECT_EQ(References(KSCATEGORY_AUDIO).size(), 4u);
  EXPECT_TRUE(Published(KSCATEGORY_VIDEO, "{6F814BE9-9AF6-43CF-9249-C0340100021D}"));
  EXPECT_TRUE(Published(KSCATEGORY_VIDEO, "{6F814BE9-9AF6-43CF-9249-C0340400021D}"));
  EXPECT_TRUE(Published(KSCATEGORY_AUDIO, "{6F814BE9-9AF6-43CF-9249-C0340100031D}"));
  // The fourth audio filter is looked up under the capture category, so audio filters must be
  // published there as well.
  EXPECT_TRUE(Published(KSCATEGORY_CAPTURE, "{6F814BE9-9AF6-43CF-9249-C0340400031D}"));
  // No crossbar interface is published at all.
  EXPECT_TRUE(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_CROSSBAR).empty());
  // A started card holds exactly one connected interrupt.
  EXPECT_EQ(ksim::ConnectedInterruptCount(), 1u);
  EXPECT_EQ(ksim::LiveSystemThreads(), 1u);  // the service thread
}

TEST_F(DeviceStartTest, SecondCardContinuesAtIndexFourAndEightInputBoardPublishesEight) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  EXPECT_TRUE(Published(KSCATEGORY_VIDEO, "{6F814BE9-9AF6-43CF-9249-C0340500021D}"));
  EXPECT_TRUE(Published(KSCATEGORY_AUDIO, "{6F814BE9-9AF6-43CF-9249-C0340800031D}"));
  // The second card takes device number 1, and its filters begin after the first card's four, at
  // index 4.
  EXPECT_EQ(DeviceOfNode(1)->m_nDeviceNumber, 1u);
  EXPECT_EQ(DeviceOfNode(1)->m_nFirstVideoFilterIndex, 4u);

  BoardConfig eight = BoardConfig::EightInput(0x00);
  eight.sub_vendor_low = 0xB8;
  // With 4 + 4 + 8 inputs, the three cards publish 16 filters in each category.
  ASSERT_EQ(host_->PlugAndStart(eight), STATUS_SUCCESS);
  EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 16u);
  EXPECT_EQ(References(KSCATEGORY_AUDIO).size(), 16u);
  EXPECT_TRUE(Published(KSCATEGORY_VIDEO, "{6F814BE9-9AF6-43CF-9249-C0341600021D}"));
}

TEST_F(DeviceStartTest, VideoPinOffersTheTwelveRangesThroughTheDoor) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  std::optional<ksuser::DeviceInterface> video =
      ksuser::FindDeviceInterface(KSCATEGORY_VIDEO, Guid("{6F814BE9-9AF6-43CF-9249-C0340100021D}"));
  ASSERT_TRUE(video.has_value());
  HANDLE filter = nullptr;
  // OpenDevice returns a Win32 error code, hence the DWORD cast of ERROR_SUCCESS.
  ASSERT_EQ(ksuser::OpenDevice(video->path, &filter), static_cast<DWORD>(ERROR_SUCCESS));

  // A KSPROPERTY_PIN_DATARANGES get for pin 0; the trailing zero fills the KSP_PIN Reserved field.
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, {0}};
  std::vector<std::uint8_t> answer(16384);
  ULONG returned = 0;
  ASSERT_EQ(KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, &request, sizeof request, answer.data(),
                                       static_cast<ULONG>(answer.size()), &returned),
            S_OK);
  // The reply begins with a KSMULTIPLE_ITEM header whose Count is the number of ranges; items + 1
  // points just past the header, at the first range.
  const auto* items = reinterpret_cast<const KSMULTIPLE_ITEM*>(answer.data());
  ASSERT_EQ(items->Count, 12u);
  const auto* first = reinterpret_cast<const KS_DATARANGE_VIDEO*>(items + 1);
  EXPECT_EQ(first->DataRange.SubFormat, MEDIASUBTYPE_YV12);
  EXPECT_EQ(first->VideoInfoHeader.bmiHeader.biWidth, 704);
  EXPECT_EQ(first->VideoInfoHeader.bmiHeader.biHeight, 480);
  // SampleSize is one YV12 frame of 704 × 480 pixels at 12 bits each: 337920 × 1.5 = 506880 bytes.
  EXPECT_EQ(first->DataRange.SampleSize, 506880u);
  EXPECT_EQ(first->ConfigCaps.VideoStandard, 0xA07u);
  ksuser::CloseHandle(filter);
}

// One way to make a start fail, paired with the status that start must then return.
struct StartFault {
  const char* name;
  const char* service;        // a kernel service made to fail, or null
  std::uint64_t nth;
  ksim::ResourceSelection selection;
  NTSTATUS expected;
};

class StartFailureTest : public DeviceStartTest, public ::testing::WithParamInterface<StartFault> {};

TEST_P(StartFailureTest, FailedStartLeavesNothingBehind) {
  const StartFault& fault = GetParam();
  NTSTATUS added = STATUS_UNSUCCESSFUL;
  // PlugCard only adds the card; the fault is armed after the add so that it can hit only the
  // start.
  ksim::DeviceNode* node = host_->PlugCard(BoardConfig::FourInput(), &added);
  ASSERT_EQ(added, STATUS_SUCCESS);
  // Cases without a service fault fail through the resource selection instead.
  if (fault.service != nullptr) ksim::FailServiceCall(fault.service, fault.nth);
  EXPECT_EQ(host_->Start(node, fault.selection), fault.expected);
  // Plug and Play removed the device after the failed start.
  EXPECT_EQ(ksim::ConnectedInterruptCount(), 0u);
  EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
  // An empty report means every resource the start took was handed back.
  EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
}

// Sets the two resource flags exactly as given; each case passes false for the resource its name
// says is missing, so NoInterrupt is Without(false, true).
ksim::ResourceSelection Without(bool interrupt, bool memory) {
  ksim::ResourceSelection selection;
  selection.interrupt = interrupt;
  selection.memory = memory;
  return selection;
}

// The contiguous-memory service is failed at its 1st, 2nd and 11th call, which the case names tie
// to the common buffer and to the first and last frame buffers, so cleanup is tried at both ends
// of that run.
INSTANTIATE_TEST_SUITE_P(
    EachStep, StartFailureTest,
    ::testing::Values(
        StartFault{"NoInterrupt", nullptr, 0, Without(false, true), STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"NoMemory", nullptr, 0, Without(true, false), STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"DmaAdapter", "IoGetDmaAdapter", 1, {}, STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"Mapping", "MmMapIoSpace", 1, {}, STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"CommonBuffer", "MmAllocateContiguousMemorySpecifyCache", 1, {}, STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"FirstFrameBuffer", "MmAllocateContiguousMemorySpecifyCache", 2, {},
                   STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"LastFrameBuffer", "MmAllocateContiguousMemorySpecifyCache", 11, {},
                   STATUS_INSUFFICIENT_RESOURCES},
        StartFault{"Interrupt", "IoConnectInterrupt", 1, {}, STATUS_INSUFFICIENT_RESOURCES}),
    [](const ::testing::TestParamInfo<StartFault>& info) { return std::string(info.param.name); });

// Each step of a start made to fail in turn: each named service call, and the first pool
// allocations one by one (CAPDRV_START_SWEEP_ALLOCATIONS sets how many; a start makes a few
// thousand, most of them the registry's, so the whole sweep is a long run). A start either fails cleanly (no interrupt, no thread, nothing outstanding) or
// falls back and runs; either way the next start of a fresh card succeeds.
TEST_F(DeviceStartTest, EachStartStepMayFailAndTheNextStartSucceeds) {
  // One try: a named service failed at its nth call or, with no service, the nth pool allocation.
  struct Fault {
    std::string name;
    const char* service;  // null: the nth pool allocation
    std::uint64_t nth;
  };
  // The two IoOpenDeviceRegistryKey entries fail the first and the third open, so faults at two
  // points of the settings read are both tried.
  std::vector<Fault> faults = {
      {"interrupt connect", "IoConnectInterrupt", 1},
      {"DMA adapter", "IoGetDmaAdapter", 1},
      {"mapping", "MmMapIoSpace", 1},
      {"common buffer", "MmAllocateContiguousMemorySpecifyCache", 1},
      {"last frame buffer", "MmAllocateContiguousMemorySpecifyCache", 11},
      {"registry key", "IoOpenDeviceRegistryKey", 1},
      {"registry key, later open", "IoOpenDeviceRegistryKey", 3},
      {"service thread", "PsCreateSystemThread", 1},
  };
  const char* text = std::getenv("CAPDRV_START_SWEEP_ALLOCATIONS");
  // A missing, zero, negative or unparsable value gives 40, since atoll returns 0 for text that is
  // not a number.
  const std::uint64_t kMostAllocations = text != nullptr && std::atoll(text) > 0 ? std::atoll(text) : 40;
  // Pool faults follow the service faults, numbered from 1 up to the limit.
  for (std::uint64_t nth = 1; nth <= kMostAllocations; ++nth) faults.push_back({"allocation " + std::to_string(nth), nullptr, nth});

  // Counts the tries whose start failed; at least one must, or no fault ever reached a start.
  int failed = 0;
  NTSTATUS added = STATUS_UNSUCCESSFUL;
  ASSERT_NE(host_->PlugCard(BoardConfig::FourInput(), &added), nullptr);
  ASSERT_EQ(added, STATUS_SUCCESS);
  // One slot serves every try (a fresh card plugged into it each time): the machine has only so
  // many slots and interrupt lines.
  bool first = true;
  // std::exchange returns true only on its first call, so the first try reuses the node plugged
  // above and every later call replugs slot 0 with a fresh card.
  auto freshCard = [&]() -> ksim::DeviceNode* {
    if (std::exchange(first, false)) return host_->node(0);
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    ksim::DeviceNode* node = host_->ReplugCard(0, &status);
    EXPECT_EQ(status, STATUS_SUCCESS);
    return node;
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    ksim::DeviceNode* node = freshCard();
    ASSERT_NE(node, nullptr);
    // Sampled before the fault is armed, so the difference below is what this start allocated.
    const std::uint64_t before = ksim::pool::AllocationCount();
    if (fault.service != nullptr) ksim::FailServiceCall(fault.service, fault.nth);
    else ksim::pool::FailNth(fault.nth);
    const NTSTATUS status = host_->Start(node);
    // Taken before the faults are cleared: fewer than nth allocations during the start means the
    // armed pool fault was never reached.
    const bool poolFaultFired = ksim::pool::AllocationCount() - before >= fault.nth;
    // Cleared straight after the start, so the removal and the follow-up start below run without
    // faults.
    ksim::pool::ClearFaults();
    ksim::ClearServiceFaults();
    // A start that survived its fault by falling back is removed like any running card before the
    // checks.
    if (NT_SUCCESS(status)) {
      ASSERT_EQ(host_->pnp().SurpriseRemove(node), STATUS_SUCCESS);
      ASSERT_EQ(host_->pnp().Remove(node), STATUS_SUCCESS);
    } else {
      ++failed;
      EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_EQ(ksim::ConnectedInterruptCount(), 0u);
    EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
    // ASSERT so that a leak stops the sweep at the first fault that caused it.
    ASSERT_EQ(ksim::OutstandingResourcesReport(), "");

    ksim::DeviceNode* next = freshCard();
    ASSERT_NE(next, nullptr);
    // A fresh card in the same slot must start fully, showing the faulted start left nothing that
    // blocks the next.
    ASSERT_EQ(host_->Start(next), STATUS_SUCCESS) << "the start after the fault";
    EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 4u);
    ASSERT_EQ(host_->pnp().SurpriseRemove(next), STATUS_SUCCESS);
    ASSERT_EQ(host_->pnp().Remove(next), STATUS_SUCCESS);
    EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
    // A pool fault that never fired means every allocation of a start has already been failed
    // once, so the loop stops, after the follow-up start was still checked; nth - 1 is printed
    // because the previous try's fault, one lower, did fire.
    if (fault.service == nullptr && !poolFaultFired) {
      std::printf("a start makes %llu pool allocations; every one of them failed once\n",
                  static_cast<unsigned long long>(fault.nth - 1));
      break;
    }
  }
  EXPECT_GT(failed, 0);
}

// A stopped card's filters are withdrawn with it and come back, the same ones, when it starts
// again: restarts never add filters nor use up descriptor slots.
TEST_F(DeviceStartTest, StopAndStartAgainPublishesTheSameFilters) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  // Captured once; each cycle must bring back exactly this list, order included.
  const auto video = References(KSCATEGORY_VIDEO);
  const auto audio = References(KSCATEGORY_AUDIO);
  ASSERT_EQ(video.size(), 4u);
  for (int cycle = 0; cycle < 40; ++cycle) {
    // The stop withdraws the filters, disconnects the interrupt and ends the service thread.
    ASSERT_EQ(host_->pnp().Stop(host_->node(0)), STATUS_SUCCESS) << cycle;
    EXPECT_TRUE(References(KSCATEGORY_VIDEO).empty()) << cycle;
    EXPECT_EQ(ksim::ConnectedInterruptCount(), 0u);
    EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
    // Started again on the same node, without replugging.
    ASSERT_EQ(host_->Start(host_->node(0)), STATUS_SUCCESS) << cycle;
    EXPECT_EQ(References(KSCATEGORY_VIDEO), video) << cycle;
    EXPECT_EQ(References(KSCATEGORY_AUDIO), audio) << cycle;
  }
  // Each start takes a new device number, so 40 restarts after the first start's 0 give 40, while
  // the first filter index stays 0.
  EXPECT_EQ(DeviceOfNode(0)->m_nDeviceNumber, 40u);
  EXPECT_EQ(DeviceOfNode(0)->m_nFirstVideoFilterIndex, 0u);
}

// A removed card gives its descriptor slots back: cards plugged later continue after the last
// index and wrap round to freed slots, skipping the slots of the cards still present.
TEST_F(DeviceStartTest, RemovedCardsSlotsServeTheCardsPluggedLater) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);  // stays: slots 0-3
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  for (int plug = 0; plug < 40; ++plug) {
    // The second card's first index advances by 4 per replug and wraps past 124: plug 0 gives 4,
    // plug 30 gives 4 + 120 = 124, plug 31 gives 4 + 124 % 124 = 4, so the first card's slots 0-3
    // are never handed out.
    EXPECT_EQ(DeviceOfNode(1)->m_nFirstVideoFilterIndex, 4 + (plug * 4) % 124u) << plug;
    EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 8u) << plug;
    EXPECT_EQ(References(KSCATEGORY_AUDIO).size(), 8u) << plug;
    ASSERT_EQ(host_->pnp().SurpriseRemove(host_->node(1)), STATUS_SUCCESS);
    ASSERT_EQ(host_->pnp().Remove(host_->node(1)), STATUS_SUCCESS);
    EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 4u) << plug;
    NTSTATUS added = STATUS_UNSUCCESSFUL;
    // ReplugCard puts a fresh card into slot 1, added but not yet started.
    ASSERT_NE(host_->ReplugCard(1, &added), nullptr);
    ASSERT_EQ(added, STATUS_SUCCESS);
    ASSERT_EQ(host_->Start(host_->node(1)), STATUS_SUCCESS) << plug;
  }
  EXPECT_TRUE(Published(KSCATEGORY_VIDEO, "{6F814BE9-9AF6-43CF-9249-C0340100021D}"));
}

TEST_F(DeviceStartTest, ASettingSavedAtStopIsReadAtTheNextStart) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  CDevice* device = DeviceOfNode(0);
  // Set on the live device so the stop has these values to save.
  device->m_nCustomOsdTextEnableProperty = 1;
  device->m_nAnalogVideoProcAmpBrightnessProperty[2] = 0x08000077;  // pending marks are not saved
  ASSERT_EQ(host_->pnp().Stop(host_->node(0)), STATUS_SUCCESS);
  // Cleared after the stop, so the values seen after the next start can only come from what was
  // saved.
  device->m_nCustomOsdTextEnableProperty = 0;
  device->m_nAnalogVideoProcAmpBrightnessProperty[2] = 0;
  ASSERT_EQ(host_->Start(host_->node(0)), STATUS_SUCCESS);
  EXPECT_EQ(DeviceOfNode(0)->m_nCustomOsdTextEnableProperty, 1u);
  // The 0x08000077 written before the stop comes back as 0x77.
  EXPECT_EQ(DeviceOfNode(0)->m_nAnalogVideoProcAmpBrightnessProperty[2], 0x77u);
}

// 32 four-input cards fill the 128 slots of each descriptor table: a 33rd card fails to start
// without writing past them, and starts once a card present before was pulled.
TEST_F(DeviceStartTest, ACardBeyondTheDescriptorTablesFailsToStartWithoutWritingPastThem) {
  // Each card takes four slots: 32 × 4 = 128.
  for (int card = 0; card < 32; ++card) ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 128u);
  // The unchanged counts below show the refused card published no filter and kept no interrupt or
  // thread.
  EXPECT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(References(KSCATEGORY_VIDEO).size(), 128u);
  EXPECT_EQ(ksim::ConnectedInterruptCount(), 32u);
  EXPECT_EQ(ksim::LiveSystemThreads(), 32u);

  // The sixth card, node 5, held slots 20-23.
  ASSERT_EQ(host_->pnp().SurpriseRemove(host_->node(5)), STATUS_SUCCESS);
  ASSERT_EQ(host_->pnp().Remove(host_->node(5)), STATUS_SUCCESS);
  ASSERT_NE(host_->ReplugCard(5), nullptr);
  ASSERT_EQ(host_->Start(host_->node(5)), STATUS_SUCCESS);
  // The pulled card's run is the only free one, so the new card gets 5 × 4 = 20.
  EXPECT_EQ(DeviceOfNode(5)->m_nFirstVideoFilterIndex, 20u);
  EXPECT_EQ(References(KSCATEGORY_AUDIO).size(), 128u);
}

TEST_F(DeviceStartTest, SleepStopsTheChipAndWakeRestartsIt) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  CDevice* device = DeviceOfNode(0);
  // D1 keeps the service thread running.
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD1), STATUS_SUCCESS);
  EXPECT_EQ(device->m_nPowerState, PowerDeviceD1);
  EXPECT_NE(device->m_pServiceThread, nullptr);
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(device->m_nPowerState, PowerDeviceD0);

  // D3 ends the service thread, and the return to D0 starts a new one.
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(device->m_nPowerState, PowerDeviceD3);
  EXPECT_EQ(device->m_pServiceThread, nullptr);
  EXPECT_EQ(ksim::LiveSystemThreads(), 0u);
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(device->m_nPowerState, PowerDeviceD0);
  EXPECT_NE(device->m_pServiceThread, nullptr);

  // A capabilities query still succeeds after the power changes.
  DEVICE_CAPABILITIES capabilities{};
  EXPECT_EQ(host_->pnp().QueryCapabilities(host_->node(0), &capabilities), STATUS_SUCCESS);
}

TEST_F(DeviceStartTest, StopWhileAsleepDoesNotWaitForTheServiceLock) {
  ASSERT_EQ(host_->PlugAndStart(BoardConfig::FourInput()), STATUS_SUCCESS);
  // With the card in D3 and no service thread, the stop must return rather than wait for the
  // service lock, and it still disconnects the interrupt.
  ASSERT_EQ(host_->pnp().SetPower(host_->node(0), PowerDeviceD3), STATUS_SUCCESS);
  ASSERT_EQ(host_->pnp().Stop(host_->node(0)), STATUS_SUCCESS);
  EXPECT_EQ(ksim::ConnectedInterruptCount(), 0u);
}

}  // namespace
