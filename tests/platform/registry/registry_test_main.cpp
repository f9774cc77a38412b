// The registry tests start copies of themselves as child processes; a child runs its role instead
// of the tests.
#include <gtest/gtest.h>

#include "tests/platform/registry/registry_test_support.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  if (registry_test::RunChildRoleFromEnvironment(&exit_code)) return exit_code;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
