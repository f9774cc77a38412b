// A booted machine (registry store, clock) with the test component's path and a clean layer.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/win32/win32host.h"
#include "tests/support/kernel_fixture.h"

namespace testing_support {

class Win32Test : public KernelTest {
 protected:
  // Each test gets a fresh folder named after the process id and the test name, emptied first so
  // leftovers from an earlier run go away. C and D both map to it, so C:\x and D:\x name the same
  // file.
  void SetUp() override {
    KernelTest::SetUp();
    win32host::ClearDebugOutput();
    win32host::ClearBeeps();
    data_ = std::filesystem::temp_directory_path() / ("win32-test-" + std::to_string(::getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(data_);
    std::filesystem::create_directories(data_);
    win32host::SetDriveFolder(u'C', data_);
    win32host::SetDriveFolder(u'D', data_);
  }
  // The drive mappings are dropped before the folder is deleted, and the base teardown runs last,
  // reversing SetUp.
  void TearDown() override {
    win32host::ClearDriveFolders();
    std::filesystem::remove_all(data_);
    KernelTest::TearDown();
  }
  // Widens each byte of the build-time path, which suits ASCII paths.
  static std::u16string ComponentPath() {
    std::string path = TEST_COMPONENT_PATH;
    return std::u16string(path.begin(), path.end());
  }
  std::filesystem::path data_;
};

}  // namespace testing_support
