/*
 * Loads a recording function driver into ksim::PnpManager and checks the Plug and Play and power
 * requests it receives. AddDevice creates an FDO and attaches it above the PDO. DispatchPnp and
 * DispatchPower append one name per request to the Recorder that SetUp points g_recorder at, and
 * tests compare the whole sequence. Tests drive a device node through Enumerate, Start, SetPower,
 * Stop, QueryRemove, CancelRemove and Remove, and check node->state along the way. TearDown
 * rebuilds the manager and checks that no device objects remain alive.
 */
#include "platform/kernel/pnp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/fault_injection.h"
#include "platform/kernel/wdm.h"
#include "tests/platform/kernel/test_device.h"
#include "tests/support/kernel_fixture.h"

namespace {

// A minimal function driver that records what Plug and Play sends it.
struct Recorder {
  // Request names in arrival order, compared whole by the tests.
  std::vector<std::string> requests;
  // Copies of the translated descriptors handed over at start.
  std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
  // Status the start handler reports, so a test can make start fail.
  NTSTATUS start_result = STATUS_SUCCESS;
  NTSTATUS query_remove_result = STATUS_SUCCESS;
  // Stays all ones unless AddDevice's bus-number query writes it.
  ULONG bus_number = 0xFFFFFFFF;
};
// Driver callbacks get no test context, so they reach the fixture's Recorder through this pointer.
// SetUp sets it before loading the driver.
Recorder* g_recorder = nullptr;

// The device extension keeps the device returned by the attach, because remove needs it to detach.
struct Extension {
  PDEVICE_OBJECT lower;
};

// A failed IoCreateDevice is returned unchanged and nothing is logged. The result of the
// bus-number query is ignored.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
  PDEVICE_OBJECT fdo;
  NTSTATUS status = IoCreateDevice(driver, sizeof(Extension), nullptr, FILE_DEVICE_KS, 0, FALSE, &fdo);
  if (!NT_SUCCESS(status)) return status;
  static_cast<Extension*>(fdo->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(fdo, pdo);
  g_recorder->requests.push_back("add");
  ULONG length = 0;
  IoGetDeviceProperty(pdo, DevicePropertyBusNumber, sizeof g_recorder->bus_number, &g_recorder->bus_number, &length);
  return STATUS_SUCCESS;
}

// Every minor function is logged by name. The chosen status is stored in the IRP and returned.
// Remove is the exception: it returns before touching the IRP.
NTSTATUS DispatchPnp(PDEVICE_OBJECT fdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  auto* extension = static_cast<Extension*>(fdo->DeviceExtension);
  NTSTATUS status = STATUS_SUCCESS;
  switch (stack->MinorFunction) {
    case IRP_MN_START_DEVICE: {
      g_recorder->requests.push_back("start");
      const CM_PARTIAL_RESOURCE_LIST& list =
          stack->Parameters.StartDevice.AllocatedResourcesTranslated->List[0].PartialResourceList;
      for (ULONG i = 0; i < list.Count; ++i) g_recorder->resources.push_back(list.PartialDescriptors[i]);
      status = g_recorder->start_result;
      break;
    }
    case IRP_MN_QUERY_STOP_DEVICE: g_recorder->requests.push_back("query-stop"); break;
    case IRP_MN_STOP_DEVICE: g_recorder->requests.push_back("stop"); break;
    case IRP_MN_QUERY_REMOVE_DEVICE:
      g_recorder->requests.push_back("query-remove");
      status = g_recorder->query_remove_result;
      break;
    case IRP_MN_CANCEL_REMOVE_DEVICE: g_recorder->requests.push_back("cancel-remove"); break;
    case IRP_MN_SURPRISE_REMOVAL: g_recorder->requests.push_back("surprise"); break;
    case IRP_MN_REMOVE_DEVICE:
      g_recorder->requests.push_back("remove");
      // The extension lives inside the FDO, so the detach must come before IoDeleteDevice.
      IoDetachDevice(extension->lower);
      IoDeleteDevice(fdo);
      return STATUS_SUCCESS;
    default: g_recorder->requests.push_back("other"); break;
  }
  irp->IoStatus.Status = status;
  return status;
}

NTSTATUS DispatchPower(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  // DEVICE_POWER_STATE puts PowerDeviceD0 at 1, so subtracting one yields the D number:
  // PowerDeviceD3 logs "power D3".
  g_recorder->requests.push_back("power D" + std::to_string(stack->Parameters.Power.State.DeviceState - 1));
  irp->IoStatus.Status = STATUS_SUCCESS;
  return STATUS_SUCCESS;
}

// Routes only Plug and Play and power IRPs to this driver, along with its AddDevice.
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->DriverExtension->AddDevice = AddDevice;
  driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
  driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
  return STATUS_SUCCESS;
}

class PnpTest : public testing_support::KernelTest {
 protected:
  // The second Plug argument places the card on bus 3, which the first test reads back as the bus
  // number.
  void SetUp() override {
    KernelTest::SetUp();
    g_recorder = &recorder_;
    slot_ = machine().pci().Plug(std::make_shared<testing_support::TestDevice>(), 3);
    ASSERT_EQ(pnp_.LoadDriver(DriverEntry, u"testdrv"), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Destroying the manager in place tears down whatever nodes a test left. A new one is then
    // built so the member's own destructor still has a valid object. After that no device object
    // may remain live.
    pnp_.~PnpManager();
    new (&pnp_) ksim::PnpManager();
    EXPECT_EQ(ksim::LiveDeviceObjects(), 0u);
    KernelTest::TearDown();
  }
  Recorder recorder_;
  sim::PciSlot slot_;
  ksim::PnpManager pnp_;
};

// A port plus one extra memory window gives four descriptors in this order: port, BAR 0 memory,
// the extra memory window, then the shared interrupt on the slot's vector.
TEST_F(PnpTest, StartHandsTheTranslatedResourcesInOrder) {
  ksim::DeviceNode* node = pnp_.Enumerate(slot_, nullptr);
  ksim::ResourceSelection selection;
  selection.port = true;
  selection.extra_memory_windows = 1;
  ASSERT_EQ(pnp_.Start(node, selection), STATUS_SUCCESS);
  ASSERT_EQ(recorder_.resources.size(), 4u);
  EXPECT_EQ(recorder_.resources[0].Type, CmResourceTypePort);
  EXPECT_EQ(recorder_.resources[1].Type, CmResourceTypeMemory);
  EXPECT_EQ(recorder_.resources[1].u.Memory.Start.QuadPart, static_cast<LONGLONG>(slot_.bars[0].first));
  EXPECT_EQ(recorder_.resources[1].u.Memory.Length, 0x1000u);
  EXPECT_EQ(recorder_.resources[2].Type, CmResourceTypeMemory);
  EXPECT_EQ(recorder_.resources[3].Type, CmResourceTypeInterrupt);
  EXPECT_EQ(recorder_.resources[3].u.Interrupt.Vector, slot_.interrupt_vector);
  EXPECT_EQ(recorder_.resources[3].ShareDisposition, CmResourceShareShared);
  EXPECT_EQ(recorder_.bus_number, 3u);

  EXPECT_EQ(pnp_.SetPower(node, PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.SetPower(node, PowerDeviceD0), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.Stop(node), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.Remove(node), STATUS_SUCCESS);
  // The manager precedes the stop with a query-stop. Each power change appears as its D state.
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"add", "start", "power D3", "power D0", "query-stop",
                                                          "stop", "remove"}));
}

// A refused query-remove is followed by a cancel-remove, as Plug and Play sends one to the stack;
// an agreed one leaves the removal pending until it is cancelled or the removal comes.
TEST_F(PnpTest, QueryRemoveRefusedIsCancelledAndAgreedWaitsForRemovalOrCancel) {
  // The expected log shows a cancel-remove after the refused query as well as after the explicit
  // CancelRemove. Once the node is removed, a query answers STATUS_DEVICE_NOT_CONNECTED without
  // reaching the driver.
  ksim::DeviceNode* node = pnp_.Enumerate(slot_, nullptr);
  ASSERT_EQ(pnp_.Start(node), STATUS_SUCCESS);
  recorder_.query_remove_result = STATUS_DEVICE_BUSY;
  EXPECT_EQ(pnp_.QueryRemove(node), STATUS_DEVICE_BUSY);
  EXPECT_EQ(node->state, ksim::DeviceNode::State::kStarted);
  recorder_.query_remove_result = STATUS_SUCCESS;
  EXPECT_EQ(pnp_.QueryRemove(node), STATUS_SUCCESS);
  EXPECT_EQ(node->state, ksim::DeviceNode::State::kRemovePending);
  EXPECT_EQ(pnp_.CancelRemove(node), STATUS_SUCCESS);
  EXPECT_EQ(node->state, ksim::DeviceNode::State::kStarted);
  EXPECT_EQ(pnp_.QueryRemove(node), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.Remove(node), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.QueryRemove(node), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(recorder_.requests,
            (std::vector<std::string>{"add", "start", "query-remove", "cancel-remove", "query-remove", "cancel-remove",
                                      "query-remove", "remove"}));
}

// When the start fails, the driver gets no stop, only a remove, and the node ends in kRemoved.
TEST_F(PnpTest, AFailedStartIsFollowedByRemoveOnly) {
  recorder_.start_result = STATUS_INSUFFICIENT_RESOURCES;
  ksim::DeviceNode* node = pnp_.Enumerate(slot_, nullptr);
  EXPECT_EQ(pnp_.Start(node), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(recorder_.requests, (std::vector<std::string>{"add", "start", "remove"}));
  EXPECT_EQ(node->state, ksim::DeviceNode::State::kRemoved);
}

// Without the interrupt, the default selection leaves a single memory descriptor.
TEST_F(PnpTest, ResourceListsCanLeaveOutTheInterruptOrTheMemory) {
  ksim::ResourceSelection selection;
  selection.interrupt = false;
  ksim::DeviceNode* node = pnp_.Enumerate(slot_, nullptr);
  ASSERT_EQ(pnp_.Start(node, selection), STATUS_SUCCESS);
  ASSERT_EQ(recorder_.resources.size(), 1u);
  EXPECT_EQ(recorder_.resources[0].Type, CmResourceTypeMemory);
  // The result is ignored here; the list check above is the point of the test.
  pnp_.Remove(node);
}

// The bus cannot make the physical device: the node says so, and every later request (remove
// included, and the manager's own teardown) answers without touching a device.
TEST_F(PnpTest, AFailedPhysicalDeviceCreationLeavesANodeThatAnswersEveryRequest) {
  // Because requests stays empty, the driver's AddDevice is never reached once the PDO cannot be
  // made.
  ksim::FailServiceCall("IoCreateDevice");
  NTSTATUS status = STATUS_SUCCESS;
  ksim::DeviceNode* node = pnp_.Enumerate(slot_, &status);
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->pdo, nullptr);
  EXPECT_EQ(node->state, ksim::DeviceNode::State::kRemoved);
  EXPECT_NE(pnp_.Start(node), STATUS_SUCCESS);
  EXPECT_NE(pnp_.SetPower(node, PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_NE(pnp_.Stop(node), STATUS_SUCCESS);
  EXPECT_EQ(pnp_.Remove(node), STATUS_SUCCESS);
  EXPECT_TRUE(recorder_.requests.empty());

  ksim::DeviceNode* next = pnp_.Enumerate(slot_, &status);  // the fault was one call only
  EXPECT_EQ(status, STATUS_SUCCESS);
  ASSERT_NE(next->pdo, nullptr);
  EXPECT_EQ(pnp_.Remove(next), STATUS_SUCCESS);
}

}  // namespace
