// The chip layer's tests boot one card each on the shared card-device fixture.
#pragma once

#include "tests/support/card_device_fixture.h"

namespace hw_testing {

inline constexpr int kBusNumber = testing_support::CardDeviceTest::kBusNumber;

class HwFixture : public testing_support::CardDeviceTest {
 protected:
  void Boot(sim::tw5864::BoardConfig config) { PlugCard(config); }
};

}  // namespace hw_testing
