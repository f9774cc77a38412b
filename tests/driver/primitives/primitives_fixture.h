// Tests of the primitives end with the pool hooks back in place, no fault injection left armed and
// no pool block outstanding.
#pragma once

#include <gtest/gtest.h>

#include "driver/primitives/memory_hooks.h"
#include "platform/kernel/pool.h"

namespace primitives_test {

class PrimitivesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ksim::pool::ClearFaults();
    InstallMemoryHooks(nullptr);
    EXPECT_EQ(ksim::pool::LeakReport(), "");
  }
};

}  // namespace primitives_test
