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

}  // namespace
