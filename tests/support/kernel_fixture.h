// A booted machine with its kernel for tests; the test thread takes part in the virtual clock
// and the test ends by checking that nothing is left outstanding.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/kernel/kernel.h"
#include "platform/kernel/pool.h"
#include "sim/machine.h"

namespace testing_support {

class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    machine_ = std::make_unique<sim::Machine>(MachineConfig());
    kernel_ = std::make_unique<ksim::Kernel>(*machine_);
    machine_->clock().Join("test");
  }
  void TearDown() override {
    ksim::pool::ClearFaults();
    EXPECT_EQ(ksim::OutstandingResourcesReport(), "");
    machine_->clock().Leave();
    kernel_.reset();
    machine_.reset();
  }
  virtual sim::MachineConfig MachineConfig() { return {}; }

  sim::Machine& machine() { return *machine_; }
  sim::Clock& clock() { return machine_->clock(); }

  std::unique_ptr<sim::Machine> machine_;
  std::unique_ptr<ksim::Kernel> kernel_;
};

}  // namespace testing_support
