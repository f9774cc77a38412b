// One call boots the machine, loads the driver and starts the cards; everything goes with it.
#include "host/machine_host.h"

#include <gtest/gtest.h>

#include "platform/kernel/kernel.h"
#include "platform/ks/user/ks_user.h"

namespace {

using sim::tw5864::BoardConfig;

TEST(MachineHostTest, BootsTheMachineAndStartsTwoCards) {
  host::MachineHostOptions options;
  options.cards = {BoardConfig::FourInput(), BoardConfig::FourInput()};
  {
    host::MachineHost machine(options);
    ASSERT_EQ(machine.status(), STATUS_SUCCESS);
    EXPECT_EQ(machine.cards().card_count(), 2u);
    EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO).size(), 8u);
  }
  EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
}

// The tools' card list: a four-input and an eight-input card, twelve inputs in plug order.
TEST(MachineHostTest, ACardListPlugsTheBoardsItNames) {
  host::MachineHostOptions options = host::MachineHostOptionsForCards({4, 8});
  ASSERT_EQ(options.cards.size(), 2u);
  EXPECT_EQ(options.cards[0].InputCount(), 4);
  EXPECT_EQ(options.cards[1].InputCount(), 8);
  EXPECT_EQ(options.cards[1].sub_vendor_low, 0xB8) << "identification byte 0 marks the eight-input board";
  {
    host::MachineHost machine(options);
    ASSERT_EQ(machine.status(), STATUS_SUCCESS);
    EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_VIDEO).size(), 12u);
    EXPECT_EQ(ksuser::EnumerateDeviceInterfaces(KSCATEGORY_AUDIO).size(), 12u);
    EXPECT_TRUE(machine.cards().card(0).Accesses().empty()) << "a tool's cards keep no register record";
  }
  EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
}

}  // namespace
