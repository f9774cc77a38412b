// Named sections end to end: an application (here a child process) creates and fills a section,
// the kernel side opens it, maps a view, locks it and reaches it through a system address.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/platform/section/section_fixture.h"

namespace section_test {
namespace {

// The frame starts kHeaderSize bytes into the section, and the application stores the payload
// length as a 32-bit value at kPayloadSizeOffset inside that header (bytes 72 to 75), where the
// test reads it back the same way.
constexpr std::size_t kHeaderSize = 80;
constexpr std::size_t kPayloadSizeOffset = 72;

// Both processes compute this byte on their own, so a copying error at any offset makes the memcmp
// fail; it wraps modulo 256, e.g. i = 40 gives 283, stored as 27.
unsigned char PatternByte(std::size_t i) { return static_cast<unsigned char>(i * 7 + 3); }

// One-byte messages between the test and its child: waiting for one is waiting for an event.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  // Each message is exactly one byte; a short or failed write returns false.
  bool Send(char c) { return ::write(ends[1], &c, 1) == 1; }
  // Blocks until a byte arrives; on a read error or end of file it returns 0, which no message
  // uses, so a caller comparing with 'r' or 'd' sees a failure.
  char Receive() {
    char c = 0;
    return ::read(ends[0], &c, 1) == 1 ? c : 0;
  }
  int ends[2];
};

// The application: creates the video section, writes a header and a frame, and after the driver's
// turn checks the byte that the driver wrote back through its system address.
[[noreturn]] void RunApplication(Pipe& ready, Pipe& done, std::uint32_t payload) {
  // Sized for header plus frame: with the test's payload of 13288 bytes that is 13368 bytes.
  ksim::NamedSection section = ksim::CreateNamedSection(kVideoSection, kHeaderSize + payload);
  // The child must be the creator, not an opener of a leftover section; exit code 2 tells the
  // parent which step failed, and _exit skips the forked copy's atexit handlers and test framework
  // teardown.
  if (!section.ok() || !section.created()) ::_exit(2);
  std::memcpy(section.data() + kPayloadSizeOffset, &payload, sizeof payload);
  for (std::size_t i = 0; i < payload; ++i) section.data()[kHeaderSize + i] = PatternByte(i);
  // Sent only after the whole frame is written, so the parent never reads a partial one.
  ready.Send('r');
  // Waits for the parent's go-ahead; seen is true only if the 0xD5 the parent wrote through its
  // system address shows up in this process's own mapping, which proves both reach the same
  // memory.
  const bool seen = done.Receive() == 'd' && section.data()[kHeaderSize] == 0xD5;
  // The child is the creator, so closing here removes the name, which the parent checks after
  // waitpid.
  section.Close();
  ::_exit(seen ? 0 : 3);
}

TEST_F(SectionTest, DriverReadsWhatAnotherProcessWrote) {
  constexpr std::uint32_t kPayload = 3 * 4096 + 1000;  // a view of several pages with a partial last one
  Pipe ready;
  Pipe done;
  // The child never returns from RunApplication, so only the parent runs past the next line.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) RunApplication(ready, done, kPayload);
  // Until 'r' arrives the section may not exist yet, so Open must wait for it.
  ASSERT_EQ(ready.Receive(), 'r');

  HANDLE handle;
  ASSERT_EQ(Open(kVideoSection, &handle), STATUS_SUCCESS);
  const Mapping view = Map(handle);
  ASSERT_EQ(view.status, STATUS_SUCCESS);
  EXPECT_EQ(view.size, 4u * 4096);  // the whole section (80 + payload bytes), in whole pages
  EXPECT_EQ(view.offset, 0);

  // The MDL covers the whole view: 4 pages, 16384 bytes, including the tail beyond the section's
  // 13368 bytes.
  PMDL mdl = IoAllocateMdl(view.base, static_cast<ULONG>(view.size), FALSE, FALSE, nullptr);
  ASSERT_NE(mdl, nullptr);
  // MmProbeAndLockPages has no return value; its outcome is read from ksim::LastProbeAndLockStatus
  // right after the call.
  MmProbeAndLockPages(mdl, UserMode, IoModifyAccess);
  ASSERT_EQ(ksim::LastProbeAndLockStatus(), STATUS_SUCCESS);
  // A second, kernel-side address for the same locked pages; it must differ from the view's user
  // address.
  auto* system = static_cast<unsigned char*>(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, view.base);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority), system);  // mapped once

  std::uint32_t payload_size = 0;
  // Read with memcpy, in host byte order, just as the child wrote it.
  std::memcpy(&payload_size, system + kPayloadSizeOffset, sizeof payload_size);
  EXPECT_EQ(payload_size, kPayload);
  std::vector<unsigned char> expected(kPayload);
  for (std::size_t i = 0; i < kPayload; ++i) expected[i] = PatternByte(i);
  EXPECT_EQ(std::memcmp(system + kHeaderSize, expected.data(), kPayload), 0);
  // The comparison stops at 13368 bytes, the section's end, not at the view's end.
  EXPECT_EQ(std::memcmp(view.base, system, kHeaderSize + kPayload), 0);

  system[kHeaderSize + 5000] = 0x11;  // each address sees the other's writes
  EXPECT_EQ(view.base[kHeaderSize + 5000], 0x11);
  // Offset 5080 above lies in the second page; offset 81 here checks the first page the other way
  // round.
  view.base[kHeaderSize + 1] = 0x22;
  EXPECT_EQ(system[kHeaderSize + 1], 0x22);
  system[kHeaderSize] = 0xD5;  // and so does the application
  // Only now does the child test the byte it is waiting on and exit.
  ASSERT_TRUE(done.Send('d'));
  int child_status = 0;
  // Reaps the child; exit code 0 means it saw the driver's 0xD5 in its own mapping.
  ASSERT_EQ(::waitpid(child, &child_status, 0), child);
  EXPECT_TRUE(WIFEXITED(child_status));
  EXPECT_EQ(WEXITSTATUS(child_status), 0) << "2: the child could not create the section, 3: it missed the write";

  // The mappings outlive the application's section; the name does not.
  EXPECT_EQ(system[kHeaderSize + 2], PatternByte(2));
  // The child created the section and closed it, and the creator's Close removes the name.
  HANDLE again;
  EXPECT_EQ(Open(kVideoSection, &again), STATUS_OBJECT_NAME_NOT_FOUND);

  // The driver's unmap: unlock (which also drops the system address), free, unmap, close.
  MmUnlockPages(mdl);
  EXPECT_EQ(mdl->MdlFlags & (MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA), 0);
  EXPECT_EQ(mdl->MappedSystemVa, nullptr);
  // The MDL is freed only after MmUnlockPages has released its pages and system address.
  IoFreeMdl(mdl);
  // Unmapping comes after the MDL is gone, so no MDL still describes the view's pages.
  EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), view.base), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

TEST_F(SectionTest, OpenReportsMissingAndMalformedNames) {
  // A marker value, so the test can tell whether a failing open wrote the handle.
  HANDLE handle = reinterpret_cast<HANDLE>(0x1234);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, kVideoSection);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  // No section exists in this test, so the well-formed name finds nothing.
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(handle, reinterpret_cast<HANDLE>(0x1234));  // untouched on failure

  // A name without a leading backslash is a path syntax error.
  RtlInitUnicodeString(&name, u"BaseNamedObjects\\relative");
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_OBJECT_PATH_SYNTAX_BAD);
  RtlInitUnicodeString(&name, u"");
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_OBJECT_NAME_INVALID);
  RtlInitUnicodeString(&name, kVideoSection);
  name.Length = 3;  // half a character
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_OBJECT_NAME_INVALID);
  RtlInitUnicodeString(&name, kVideoSection);
  // A root directory is refused, so names are only resolved as absolute paths.
  attributes.RootDirectory = reinterpret_cast<HANDLE>(0x80000004);
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_NOT_SUPPORTED);
  attributes.RootDirectory = nullptr;
  // OBJECT_ATTRIBUTES must state its own size; a Length of 0 is an invalid parameter.
  attributes.Length = 0;
  EXPECT_EQ(ZwOpenSection(&handle, SECTION_MAP_READ, &attributes), STATUS_INVALID_PARAMETER);
}

TEST_F(SectionTest, OpenMatchesNamesWithoutRegardToCase) {
  ksim::NamedSection section = ksim::CreateNamedSection(u"\\BaseNamedObjects\\Orba.Vcam.Test", 100);
  ASSERT_TRUE(section.ok()) << section.error();
  HANDLE handle;
  // Every letter's case differs from the creator's name in at least one place, yet the same
  // section opens.
  ASSERT_EQ(Open(u"\\BASENAMEDOBJECTS\\orba.VCAM.test", &handle), STATUS_SUCCESS);
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
}

// Each test here starts with a section of 3 * 64 KiB + 100 = 196708 bytes (0x30064), created,
// filled and opened; TearDown closes the handle before the section.
class ViewGeometryTest : public SectionTest {
 protected:
  // View offsets are rounded down to this 64 KiB boundary, as the first test's rows show.
  static constexpr std::size_t kGranularity = 0x10000;
  static constexpr std::size_t kSectionSize = 3 * kGranularity + 100;

  void SetUp() override {
    SectionTest::SetUp();
    section_ = ksim::CreateNamedSection(kVideoSection, kSectionSize);
    ASSERT_TRUE(section_.ok()) << section_.error();
    // i / 4096 + i changes per page as well as per byte, so a view starting at the wrong page
    // shows other values: i = 4096 gives 4097, stored as 1, while byte 0 holds 0.
    for (std::size_t i = 0; i < kSectionSize; ++i) section_.data()[i] = static_cast<unsigned char>(i / 4096 + i);
    ASSERT_EQ(Open(kVideoSection, &handle_), STATUS_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(ZwClose(handle_), STATUS_SUCCESS);
    section_.Close();
    SectionTest::TearDown();
  }

  ksim::NamedSection section_;
  HANDLE handle_ = nullptr;
};

TEST_F(ViewGeometryTest, OffsetsAndSizesFollowTheWindowsRules) {
  struct Row {
    const char* what;
    LONGLONG offset;
    SIZE_T size;
    NTSTATUS status;
    LONGLONG mapped_offset;
    SIZE_T mapped_size;
  };
  // 0x30064 bytes round up to 0x31000 in whole pages; from 0x10000 the rest is 0x20064, giving
  // 0x21000; offset 0x1000A rounds down to 0x10000, and 16 bytes plus the 10 dropped make 26, one
  // page.
  const Row rows[] = {
      {"whole section", 0, 0, STATUS_SUCCESS, 0, 0x31000},
      {"from an offset to the end", kGranularity, 0, STATUS_SUCCESS, kGranularity, 0x21000},
      {"offset rounded down, size grown by it", kGranularity + 10, 16, STATUS_SUCCESS, kGranularity, 0x1000},
      {"exactly the last byte", 0, kSectionSize, STATUS_SUCCESS, 0, 0x31000},
      {"one byte past the end", 0, kSectionSize + 1, STATUS_INVALID_VIEW_SIZE, 0, 0},
      {"offset beyond the end", 4 * kGranularity, 0, STATUS_INVALID_VIEW_SIZE, 0, 0},
      {"negative offset", -static_cast<LONGLONG>(kGranularity), 0, STATUS_INVALID_PARAMETER, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Mapping view = Map(handle_, row.offset, row.size);
    ASSERT_EQ(view.status, row.status);
    // A refused row produces no view, so there is nothing to check or unmap.
    if (!NT_SUCCESS(view.status)) continue;
    EXPECT_EQ(view.offset, row.mapped_offset);
    EXPECT_EQ(view.size, row.mapped_size);
    // Index of the last section byte in the view; the view's page tail runs past the section, so
    // it is clamped: for the whole section min(0x31000, 0x30064) - 1 = 0x30063.
    const std::size_t last = std::min<std::size_t>(view.size, kSectionSize - view.offset) - 1;
    EXPECT_EQ(view.base[0], section_.data()[view.offset]);
    EXPECT_EQ(view.base[last], section_.data()[view.offset + last]);
    EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), view.base + 1), STATUS_SUCCESS);  // any address inside
  }
}

TEST_F(ViewGeometryTest, RefusesWhatItCannotMap) {
  PVOID base = nullptr;
  SIZE_T size = 0;
  // base and size are reset before each call, so every call asks for a whole-section view at an
  // address the system picks.
  auto map = [&](HANDLE section, HANDLE process, SECTION_INHERIT inherit, ULONG protection) {
    base = nullptr;
    size = 0;
    return ZwMapViewOfSection(section, process, &base, 0, 0, nullptr, &size, inherit, 0, protection);
  };
  EXPECT_EQ(map(reinterpret_cast<HANDLE>(0x7777), NtCurrentProcess(), ViewShare, PAGE_READWRITE),
            STATUS_INVALID_HANDLE);
  EXPECT_EQ(map(handle_, reinterpret_cast<HANDLE>(0x7777), ViewShare, PAGE_READWRITE), STATUS_INVALID_HANDLE);
  // 3 is neither ViewShare nor ViewUnmap.
  EXPECT_EQ(map(handle_, NtCurrentProcess(), static_cast<SECTION_INHERIT>(3), PAGE_READWRITE),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(map(handle_, NtCurrentProcess(), ViewShare, PAGE_NOACCESS), STATUS_INVALID_PAGE_PROTECTION);
  // Both caching flags at once are refused even though each is a protection modifier.
  EXPECT_EQ(map(handle_, NtCurrentProcess(), ViewShare, PAGE_READWRITE | PAGE_NOCACHE | PAGE_WRITECOMBINE),
            STATUS_INVALID_PAGE_PROTECTION);
  EXPECT_EQ(map(handle_, NtCurrentProcess(), ViewShare, PAGE_EXECUTE_READ), STATUS_NOT_SUPPORTED);
  // No refused call left an address in base or a view behind.
  EXPECT_EQ(base, nullptr);
  EXPECT_EQ(ksim::MappedViewCount(), 0u);
}

TEST_F(ViewGeometryTest, MapsAtARequestedAddressOnlyWhenItIsFree) {
  // Find a free, 64 KiB-aligned address by mapping a larger view and giving it back.
  const Mapping probe = Map(handle_);
  ASSERT_EQ(probe.status, STATUS_SUCCESS);
  // Rounds the probe's base up to the next 64 KiB boundary, e.g. 0x7f0000021000 becomes
  // 0x7f0000030000; since the probe spanned 0x31000 bytes, that aligned page lay inside the region
  // just freed.
  const auto aligned = (reinterpret_cast<std::uintptr_t>(probe.base) + kGranularity - 1) & ~(kGranularity - 1);
  ASSERT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), probe.base), STATUS_SUCCESS);

  // base is in and out: on entry the requested address, on return where the view was placed.
  auto map_at = [&](std::uintptr_t address) {
    PVOID base = reinterpret_cast<PVOID>(address);
    SIZE_T size = 4096;
    return std::pair(ZwMapViewOfSection(handle_, NtCurrentProcess(), &base, 0, 0, nullptr, &size, ViewShare, 0,
                                        PAGE_READWRITE),
                     base);
  };
  const auto [status, base] = map_at(aligned);
  ASSERT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base), aligned);
  EXPECT_EQ(map_at(aligned).first, STATUS_CONFLICTING_ADDRESSES);
  // aligned + 4096 does not overlap the 4096-byte view made above, so only its misalignment to 64
  // KiB is refused.
  EXPECT_EQ(map_at(aligned + 4096).first, STATUS_MAPPED_ALIGNMENT);
  EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), base), STATUS_SUCCESS);
}

TEST_F(SectionTest, ViewsOutliveTheHandleAndTheApplicationsSection) {
  ksim::NamedSection section = ksim::CreateNamedSection(kVideoSection, 4096);
  ASSERT_TRUE(section.ok());
  section.data()[10] = 0x42;
  HANDLE handle;
  ASSERT_EQ(Open(kVideoSection, &handle), STATUS_SUCCESS);
  const Mapping view = Map(handle);
  ASSERT_EQ(view.status, STATUS_SUCCESS);
  // Closing the kernel handle and then the application's section must leave the view readable.
  EXPECT_EQ(ZwClose(handle), STATUS_SUCCESS);
  section.Close();
  EXPECT_EQ(view.base[10], 0x42);
  EXPECT_EQ(ZwUnmapViewOfSection(NtCurrentProcess(), view.base), STATUS_SUCCESS);
}

TEST_F(SectionTest, ApplicationCreatesOrOpensByName) {
  ksim::NamedSection first = ksim::CreateNamedSection(kVideoSection, 5000);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_TRUE(first.created());
  EXPECT_EQ(first.size(), 5000u);
  ksim::NamedSection second = ksim::CreateNamedSection(kVideoSection, 100);  // exists: opened as it is
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second.created());
  EXPECT_EQ(second.size(), 5000u);
  // Both objects share one memory: a write through the creator's is read through the opener's.
  first.data()[4999] = 7;
  EXPECT_EQ(second.data()[4999], 7);
  second.Close();  // an opener leaves the name in place
  EXPECT_TRUE(ksim::OpenNamedSection(kVideoSection).ok());
  first.Close();  // the creator removes it
  EXPECT_EQ(ksim::OpenNamedSection(kVideoSection).status(), STATUS_OBJECT_NAME_NOT_FOUND);

  // A zero size is refused, and error() must contain the given text.
  const ksim::NamedSection empty = ksim::CreateNamedSection(kVideoSection, 0);
  EXPECT_EQ(empty.status(), STATUS_INVALID_PARAMETER);
  EXPECT_NE(empty.error().find("ORBA.VCAM.V.SHARE.MEMORY.02"), std::string::npos) << empty.error();
  // A name without a leading backslash fails here just as ZwOpenSection refuses it.
  EXPECT_EQ(ksim::CreateNamedSection(u"relative", 10).status(), STATUS_OBJECT_PATH_SYNTAX_BAD);
}

}  // namespace
}  // namespace section_test
