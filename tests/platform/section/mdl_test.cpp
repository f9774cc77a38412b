// Memory descriptor lists: their layout, locking kernel memory and views, failed probes, and the
// verifier's bug checks for misuse.
#include <sys/mman.h>

#include <functional>
#include <vector>

#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "tests/platform/section/section_fixture.h"

namespace section_test {
namespace {

TEST_F(SectionTest, DescribesKernelMemoryAndLocksItWhereItIs) {
  // Starting 100 bytes in and covering 5000 bytes with 4096-byte pages runs from byte 100 to byte
  // 5099, so the range spans two pages.
  std::vector<unsigned char> buffer(3 * PAGE_SIZE);
  unsigned char* start = buffer.data() + 100;
  PMDL mdl = IoAllocateMdl(start, 5000, FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  const ULONG pages = ADDRESS_AND_SIZE_TO_SPAN_PAGES(start, 5000);
  EXPECT_EQ(mdl->StartVa, PAGE_ALIGN(start));
  EXPECT_EQ(mdl->ByteOffset, BYTE_OFFSET(start));
  EXPECT_EQ(mdl->ByteCount, 5000u);
  EXPECT_EQ(MmGetMdlVirtualAddress(mdl), start);
  // Size is the MDL header plus one PFN_NUMBER for each spanned page.
  EXPECT_EQ(mdl->Size, static_cast<CSHORT>(sizeof(MDL) + pages * sizeof(PFN_NUMBER)));
  EXPECT_EQ(mdl->MdlFlags, 0);

  MmProbeAndLockPages(mdl, KernelMode, IoWriteAccess);
  EXPECT_EQ(ksim::LastProbeAndLockStatus(), STATUS_SUCCESS);
  // IoWriteAccess adds MDL_WRITE_OPERATION to the locked flag.
  EXPECT_EQ(mdl->MdlFlags, MDL_PAGES_LOCKED | MDL_WRITE_OPERATION);
  // For kernel memory the system address is the original address, since the pages are locked where
  // they are.
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), start);
  MmUnmapLockedPages(start, mdl);
  EXPECT_EQ(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, 0);
  // The list is unlocked before it is freed, because freeing a locked list is the FreeLocked bug
  // check.
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

TEST_F(SectionTest, AllocationRefusesEmptyAndOversizedBuffers) {
  char byte;
  // A zero length is refused.
  EXPECT_EQ(IoAllocateMdl(&byte, 0, FALSE, FALSE, nullptr), nullptr);
  // So is 64 MiB.
  EXPECT_EQ(IoAllocateMdl(&byte, 64u << 20, FALSE, FALSE, nullptr), nullptr);
}

class LockedViewTest : public SectionTest {
 protected:
  // Each test gets a two-page named section and an open handle; view_ stays unmapped until the
  // test calls MapView.
  void SetUp() override {
    SectionTest::SetUp();
    section_ = ksim::CreateNamedSection(kVideoSection, 2 * PAGE_SIZE);
    ASSERT_TRUE(section_.ok()) << section_.error();
    ASSERT_EQ(Open(kVideoSection, &handle_), STATUS_SUCCESS);
  }
  // Unmaps only what a test mapped, and clears injected faults so none carries over into the next
  // test.
  void TearDown() override {
    if (view_.base != nullptr) {
      EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), view_.base), STATUS_SUCCESS);
    }
    EXPECT_EQ(ZwClose(handle_), STATUS_SUCCESS);
    section_.Close();
    ksim::ClearServiceFaults();
    SectionTest::TearDown();
  }
  void MapView(ULONG protection) {
    view_ = Map(handle_, 0, 0, protection);
    ASSERT_EQ(view_.status, STATUS_SUCCESS);
  }

  ksim::NamedSection section_;
  HANDLE handle_ = nullptr;
  Mapping view_;
};

TEST_F(LockedViewTest, ProbeFailuresLeaveTheListUnlocked) {
  MapView(PAGE_READONLY);
  std::vector<unsigned char> not_a_view(PAGE_SIZE);
  struct Row {
    const char* what;
    void* address;
    ULONG length;
    LOCK_OPERATION operation;
    NTSTATUS status;
  };
  // The second row starts at the view's last page and asks for two pages, so it runs one page past
  // the end.
  const Row rows[] = {
      {"user memory outside any view", not_a_view.data(), PAGE_SIZE, IoReadAccess, STATUS_ACCESS_VIOLATION},
      {"a range running past the view", view_.base + PAGE_SIZE, 2 * PAGE_SIZE, IoReadAccess, STATUS_ACCESS_VIOLATION},
      {"writing a read-only view", view_.base, PAGE_SIZE, IoModifyAccess, STATUS_ACCESS_VIOLATION},
      {"reading a read-only view", view_.base, PAGE_SIZE, IoReadAccess, STATUS_SUCCESS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PMDL mdl = IoAllocateMdl(row.address, row.length, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    MmProbeAndLockPages(mdl, UserMode, row.operation);
    EXPECT_EQ(ksim::LastProbeAndLockStatus(), row.status);
    // The locked flag must be set exactly when the probe succeeds.
    EXPECT_EQ((mdl->MdlFlags & MDL_PAGES_LOCKED) != 0, NT_SUCCESS(row.status));
    // Only a locked list is unlocked, because unlocking an unlocked one is a bug check.
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
}

TEST_F(LockedViewTest, SamePagesGiveTheSamePageNumbersThroughAnyView) {
  MapView(PAGE_READWRITE);
  const Mapping second = Map(handle_, 0, 0, PAGE_READWRITE);
  ASSERT_EQ(second.status, STATUS_SUCCESS);
  PMDL first_list = IoAllocateMdl(view_.base, 2 * PAGE_SIZE, FALSE, FALSE, nullptr);
  PMDL second_list = IoAllocateMdl(second.base + PAGE_SIZE, PAGE_SIZE, FALSE, FALSE, nullptr);
  MmProbeAndLockPages(first_list, UserMode, IoReadAccess);
  MmProbeAndLockPages(second_list, UserMode, IoReadAccess);
  // Page 1 of the first view and page 0 of the second list are both section page 1, so they share
  // a page number.
  EXPECT_EQ(MmGetMdlPfnArray(first_list)[1], MmGetMdlPfnArray(second_list)[0]);
  EXPECT_NE(MmGetMdlPfnArray(first_list)[0], MmGetMdlPfnArray(first_list)[1]);
  // Locks made in user mode record the process that owns the view.
  EXPECT_EQ(first_list->Process, second_list->Process);
  EXPECT_NE(first_list->Process, nullptr);
  for (PMDL mdl : {first_list, second_list}) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), second.base), STATUS_SUCCESS);
}

// The driver's fall-back when locking or mapping fails: the list can still be undone cleanly.
TEST_F(LockedViewTest, InjectedFailuresReachTheCaller) {
  MapView(PAGE_READWRITE);
  // The allocation right after this one succeeds, so an injected failure covers only the next call
  // to the named service.
  ksim::FailServiceCall("IoAllocateMdl");
  EXPECT_EQ(IoAllocateMdl(view_.base, PAGE_SIZE, FALSE, FALSE, nullptr), nullptr);

  PMDL mdl = IoAllocateMdl(view_.base, PAGE_SIZE, FALSE, FALSE, nullptr);
  ksim::FailServiceCall("MmProbeAndLockPages");
  MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
  EXPECT_EQ(ksim::LastProbeAndLockStatus(), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);

  // After the injected failure the same list locks normally.
  MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
  ksim::FailServiceCall("MmMapLockedPagesSpecifyCache");
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);
  EXPECT_EQ(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA, 0);
  EXPECT_NE(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), nullptr);  // a later try may succeed
  MmUnlockPages(mdl);
  IoFreeMdl(mdl);
}

// Each misuse runs in a fresh process that must stop with the named verifier rule.
struct Misuse {
  const char* name;
  // Receives the base of the read-write view mapped by the test.
  std::function<void(unsigned char* view)> act;
  const char* rule;
};

// Returns a one-page list that is already locked; the misuse cases leave it that way on purpose.
PMDL LockedList(unsigned char* view) {
  PMDL mdl = IoAllocateMdl(view, PAGE_SIZE, FALSE, FALSE, nullptr);
  MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
  return mdl;
}

class MisuseTest : public LockedViewTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(MisuseTest, StopsTheMachine) {
  // The threadsafe style runs the test again in a child process, where SetUp sees the prefix the
  // parent set in the environment.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MapView(PAGE_READWRITE);
  // The child's output must contain BUGCHECK followed by the rule name.
  EXPECT_DEATH(GetParam().act(view_.base), std::string("BUGCHECK.*") + GetParam().rule);
}

const Misuse kMisuses[] = {
    {"UnlockUnlocked",
     [](unsigned char* view) { MmUnlockPages(IoAllocateMdl(view, PAGE_SIZE, FALSE, FALSE, nullptr)); },
     "MDL_NOT_LOCKED"},
    {"LockTwice", [](unsigned char* view) { MmProbeAndLockPages(LockedList(view), UserMode, IoReadAccess); },
     "MDL_ALREADY_LOCKED"},
    {"FreeLocked", [](unsigned char* view) { IoFreeMdl(LockedList(view)); }, "MDL_FREED_WITH_LOCKED_PAGES"},
    {"FreeTwice",
     [](unsigned char* view) {
       PMDL mdl = IoAllocateMdl(view, PAGE_SIZE, FALSE, FALSE, nullptr);
       IoFreeMdl(mdl);
       // The second free is of a list that has already been freed.
       IoFreeMdl(mdl);
     },
     "INVALID_MDL"},
    {"MapUnlocked",
     [](unsigned char* view) {
       // Maps a list that was never locked.
       MmGetSystemAddressForMdlSafe(IoAllocateMdl(view, PAGE_SIZE, FALSE, FALSE, nullptr), NormalPagePriority);
     },
     "MDL_NOT_LOCKED"},
    {"MapTwice",
     [](unsigned char* view) {
       PMDL mdl = LockedList(view);
       MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority);
       // The list is already mapped by the call above, so mapping it again stops the machine.
       MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority);
     },
     "MDL_ALREADY_MAPPED"},
    {"UnmapOtherAddress",
     [](unsigned char* view) {
       PMDL mdl = LockedList(view);
       // Unmaps an address one byte past the real mapping.
       MmUnmapLockedPages(static_cast<char*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority)) + 1, mdl);
     },
     "MDL_NOT_MAPPED"},
    {"UnmapViewNotMapped",
     [](unsigned char* view) { ZwUnmapViewOfSection(NtCurrentProcess(), view + 2 * PAGE_SIZE + 0x100000); },
     "UNMAP_OF_UNMAPPED_VIEW"},
    {"UnmapViewTwice",
     [](unsigned char* view) {
       ZwUnmapViewOfSection(NtCurrentProcess(), view);
       // The second unmap is of a view that is already gone.
       ZwUnmapViewOfSection(NtCurrentProcess(), view);
     },
     "UNMAP_OF_UNMAPPED_VIEW"},
    {"OpenSectionAtDispatchLevel",
     [](unsigned char*) {
       KIRQL old;
       // Raising to DISPATCH_LEVEL before opening the section is what the verifier rejects.
       KeRaiseIrql(DISPATCH_LEVEL, &old);
       HANDLE handle;
       SectionTest::Open(kVideoSection, &handle);
     },
     "IRQL_NOT_LESS_OR_EQUAL"},
};

// Each instance is named after the misuse's name field.
INSTANTIATE_TEST_SUITE_P(Verifier, MisuseTest, ::testing::ValuesIn(kMisuses),
                         [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace section_test
