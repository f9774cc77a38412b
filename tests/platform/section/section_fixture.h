// Shared by the section tests: a shared-memory prefix of this test process, the driver's calls in
// the form the driver makes them, and a check that nothing is left behind.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/kernel/object_manager.h"
#include "platform/kernel/section/mdl.h"
#include "platform/kernel/section/named_section.h"
#include "platform/kernel/section/shm_name.h"
#include "platform/kernel/section/zw_section.h"

namespace section_test {

inline const char16_t* kVideoSection = u"\\BaseNamedObjects\\ORBA.VCAM.V.SHARE.MEMORY.02";

class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every object of this test process lives under its own prefix, so parallel runs cannot meet.
    // Death-test children run this again and inherit the prefix, so what they leave is cleaned here.
    const std::string own = "capdrvtest-" + std::to_string(::getpid());
    ::setenv("CAPDRV_TEST_SHM_PREFIX", own.c_str(), 0);
    ASSERT_TRUE(ksim::SetSharedMemoryPrefix(std::getenv("CAPDRV_TEST_SHM_PREFIX")));
  }

  void TearDown() override {
    EXPECT_EQ(ksim::OutstandingMdlCount(), 0u) << ksim::OutstandingMdlReport();
    EXPECT_EQ(ksim::MappedViewCount(), 0u) << ksim::MappedViewReport();
    EXPECT_EQ(ksim::OpenHandleCount(), 0u) << ksim::OpenHandleReport();
    EXPECT_EQ(ksim::ListSharedSections(), std::vector<std::string>{}) << "sections left behind";
    ksim::RemoveSharedSections();
  }


 public:
  // ZwOpenSection as the driver calls it. The handle stays 0 on failure.
  static NTSTATUS Open(const char16_t* name, HANDLE* handle) {
    UNICODE_STRING counted;
    RtlInitUnicodeString(&counted, name);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    *handle = nullptr;
    return ZwOpenSection(handle, SECTION_MAP_READ, &attributes);
  }

  struct Mapping {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    unsigned char* base = nullptr;
    SIZE_T size = 0;
    LONGLONG offset = 0;
  };

  static Mapping Map(HANDLE section, LONGLONG offset = 0, SIZE_T view_size = 0,
                     ULONG protection = PAGE_READWRITE | PAGE_NOCACHE) {
    Mapping mapping;
    PVOID base = nullptr;
    LARGE_INTEGER section_offset;
    section_offset.QuadPart = offset;
    mapping.size = view_size;
    mapping.status = ZwMapViewOfSection(section, NtCurrentProcess(), &base, 0, 80, &section_offset, &mapping.size,
                                        ViewShare, 0, protection);
    mapping.base = static_cast<unsigned char*>(base);
    mapping.offset = section_offset.QuadPart;
    return mapping;
  }
};

}  // namespace section_test
