// DbgPrint into the debug log: line assembly, the exact bytes, the mirror file, observers and
// waiting for a line, and printing from several threads at once.
#include "platform/kernel/debug/debug_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/debug/dbg_print.h"
#include "platform/kernel/nt_status.h"

namespace {

using ksim::DebugLog;
using Lines = std::vector<std::string>;

constexpr auto kSafetyNet = std::chrono::seconds(60);

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override { DebugLog::Clear(); }
  void TearDown() override {
    DebugLog::MirrorTo("");
    DebugLog::SetLineCapacity(DebugLog::kDefaultLineCapacity);
    DebugLog::Clear();
    if (!mirror_path_.empty()) std::filesystem::remove(mirror_path_);
  }

  std::string MirrorPath() {
    mirror_path_ = (std::filesystem::temp_directory_path() /
                    ("capdrv-debug-log-" + std::to_string(::getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt"))
                       .string();
    std::filesystem::remove(mirror_path_);
    return mirror_path_;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string mirror_path_;
};

// Partial prints accumulate until a newline, and each '\n' closes one line, so "\n\n" yields an
// empty line and the trailing "third " stays pending. Only '\n' splits a line: the '\r' of "\r\n"
// is kept at the end of the stored line.
TEST_F(DebugLogTest, JoinsPartialPrintsAndSplitsAtEachNewline) {
  DbgPrint("CDevice::");
  DbgPrint("OnGetCustomHardwareVersionProperty()\nsecond\n\nthird ");
  EXPECT_EQ(DebugLog::Lines(), (Lines{"CDevice::OnGetCustomHardwareVersionProperty()", "second", ""}));
  EXPECT_EQ(DebugLog::PendingText(), "third ");
  // The pending "third " is joined with "3\r" when the '\n' arrives, which makes 4 completed lines
  // in all and leaves nothing pending.
  DbgPrint("%d\r\n", 3);
  EXPECT_EQ(DebugLog::Lines().back(), "third 3\r");
  EXPECT_EQ(DebugLog::LineCount(), 4u);
  EXPECT_EQ(DebugLog::PendingText(), "");
}

// Non-ASCII bytes in the format pass through unchanged while the %d and %08X beside them are
// expanded.
TEST_F(DebugLogTest, KeepsTheBytesOfTheMultiplicationSign) {
  EXPECT_EQ(DbgPrint("TW5864_HwInitialize( %d \xA1\xD1 %08X )\n", 4, 0x1C00u), STATUS_SUCCESS);
  EXPECT_EQ(DebugLog::Lines(), (Lines{"TW5864_HwInitialize( 4 \xA1\xD1 00001C00 )"}));
}

// A 3000-character argument comes through whole, so neither the formatter nor the line store cuts
// a line at this size.
TEST_F(DebugLogTest, LongPrintsAreNotCut) {
  const std::string long_text(3000, 'x');
  DbgPrint("%s|%d\n", long_text.c_str(), 7);
  EXPECT_EQ(DebugLog::Lines(), (Lines{long_text + "|7"}));
}

// The cast is needed because DbgPrint returns a ULONG. A refused print adds nothing to the log.
TEST_F(DebugLogTest, NullFormatIsRefused) {
  EXPECT_EQ(DbgPrint(nullptr), static_cast<ULONG>(STATUS_INVALID_PARAMETER));
  EXPECT_TRUE(DebugLog::Lines().empty());
}

// Only lines completed while the mirror is open reach the file. The line before MirrorTo(path) is
// absent, and the partial "two" is written only once " halves\n" completes it. The line after
// MirrorTo("") is also absent, because an empty path turns mirroring off.
TEST_F(DebugLogTest, MirrorsCompleteLinesToAFile) {
  const std::string path = MirrorPath();
  DbgPrint("before the mirror\n");
  ASSERT_TRUE(DebugLog::MirrorTo(path));
  DbgPrint("one \xA1\xD1\n");
  DbgPrint("two");
  EXPECT_EQ(ReadFile(path), "one \xA1\xD1\n");  // flushed at once; the partial line waits
  DbgPrint(" halves\n");
  ASSERT_TRUE(DebugLog::MirrorTo(""));
  DbgPrint("after the mirror\n");
  EXPECT_EQ(ReadFile(path), "one \xA1\xD1\ntwo halves\n");

  // A path that cannot be opened makes MirrorTo return false.
  EXPECT_FALSE(DebugLog::MirrorTo("/nonexistent-directory/log.txt"));
}

// Not a fixture test: the child process must print first, before anything touches the log.
TEST(DebugLogEnvironment, VariableStartsTheMirror) {
  // The threadsafe style runs the statement in a fresh process, which reads the variable at its first
  // print. That process runs this body again: it inherits the path instead of naming its own.
  const std::string own_path =
      (std::filesystem::temp_directory_path() / ("capdrv-debug-env-" + std::to_string(::getpid()) + ".txt")).string();
  ::setenv("CAPDRV_TEST_MIRROR_PATH", own_path.c_str(), 0);
  // Because setenv's overwrite flag is 0, a path inherited from the parent is kept, so both
  // processes name the same file. Only the parent sees its own pid in it.
  const std::string path = std::getenv("CAPDRV_TEST_MIRROR_PATH");
  // Only the process that chose the path clears a stale file. The child, running this body again
  // with a different pid, must not delete the file its parent will read.
  if (path == own_path) std::filesystem::remove(path);
  // The threadsafe style re-executes the test binary and runs only this test in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child sets CAPDRV_DEBUG_LOG before its first print, so the log picks it up then.
  // std::_Exit leaves without running static destructors or atexit handlers, so the file must
  // already hold the line.
  EXPECT_EXIT(
      {
        ::setenv("CAPDRV_DEBUG_LOG", path.c_str(), 1);
        DbgPrint("from the environment %ws\n", u"\u00e9");
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // The file is read only after the child has exited. A non-ASCII %ws character is expected as
  // '?'.
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "from the environment ?\n");
  // The variable is unset afterwards so that later tests in this process do not inherit the path.
  std::filesystem::remove(path);
  ::unsetenv("CAPDRV_TEST_MIRROR_PATH");
}

// With a capacity of 2, only the newest two of five lines stay. DroppedLines counts the 3 evicted,
// while LineCount counts all 5 ever completed, so kept plus dropped equals LineCount.
TEST_F(DebugLogTest, DropsTheOldestLinesBeyondTheCapacity) {
  DebugLog::SetLineCapacity(2);
  for (int i = 0; i < 5; ++i) DbgPrint("line %d\n", i);
  EXPECT_EQ(DebugLog::Lines(), (Lines{"line 3", "line 4"}));
  EXPECT_EQ(DebugLog::DroppedLines(), 3u);
  EXPECT_EQ(DebugLog::LineCount(), 5u);
}

// A long capture prints without end (the deferred call's ring-full line alone ~94 times a second):
// memory keeps only the recent lines while the mirror keeps every one.
TEST_F(DebugLogTest, MemoryKeepsTheRecentLinesAndTheMirrorKeepsEveryLine) {
  const std::string path = MirrorPath();
  ASSERT_TRUE(DebugLog::MirrorTo(path));
  // Three full capacities plus 7 evicts lines many times over. For a capacity C, the kept lines
  // run from "line total-C" through "line total-1".
  const std::size_t total = DebugLog::kDefaultLineCapacity * 3 + 7;
  for (std::size_t i = 0; i < total; ++i) DbgPrint("line %zu\n", i);
  DebugLog::MirrorTo("");
  const Lines kept = DebugLog::Lines();
  ASSERT_EQ(kept.size(), DebugLog::kDefaultLineCapacity);
  EXPECT_EQ(kept.front(), "line " + std::to_string(total - DebugLog::kDefaultLineCapacity));
  EXPECT_EQ(kept.back(), "line " + std::to_string(total - 1));
  EXPECT_EQ(DebugLog::LineCount(), total);
  EXPECT_EQ(DebugLog::DroppedLines(), total - DebugLog::kDefaultLineCapacity);
  std::ifstream mirror(path, std::ios::binary);
  std::size_t mirrored = 0;
  for (std::string line; std::getline(mirror, line); ++mirrored) {
    if (line != "line " + std::to_string(mirrored)) break;
  }
  EXPECT_EQ(mirrored, total);
}

// The observer receives each completed line, including one printed from inside its own callback.
// After Cancel, "half line" is not delivered, even though its first half was printed before
// cancelling, yet the line still enters the log.
TEST_F(DebugLogTest, ObserversSeeLinesUntilCancelled) {
  Lines seen;
  DebugLog::Subscription subscription = DebugLog::Observe([&](std::string_view line) {
    seen.emplace_back(line);
    if (line == "ping") DbgPrint("pong\n");  // printing from inside an observer must not deadlock
  });
  DbgPrint("ping\n");
  EXPECT_EQ(seen, (Lines{"ping", "pong"}));
  DbgPrint("half");
  subscription.Cancel();
  DbgPrint(" line\n");
  EXPECT_EQ(seen, (Lines{"ping", "pong"}));
  EXPECT_EQ(DebugLog::Lines(), (Lines{"ping", "pong", "half line"}));
}

// WaitForLine matches lines already in the log as well as lines printed later, and returns the
// matching line itself.
TEST_F(DebugLogTest, WaitForLineFindsEarlierAndLaterLines) {
  DbgPrint("already here\n");
  EXPECT_EQ(DebugLog::WaitForLine([](std::string_view l) { return l == "already here"; }, kSafetyNet),
            "already here");

  // The 200 noise lines make the wait skip non-matching lines. The join follows the wait so that
  // the thread has finished before the test continues.
  std::thread printer([] {
    for (int i = 0; i < 200; ++i) DbgPrint("noise %d\n", i);
    DbgPrint("CDevice::Start() done, status %08X\n", 0u);
  });
  const auto found =
      DebugLog::WaitForLine([](std::string_view l) { return l.starts_with("CDevice::Start()"); }, kSafetyNet);
  printer.join();
  EXPECT_EQ(found, "CDevice::Start() done, status 00000000");

  // When no line matches within the 1 ms timeout, the result is std::nullopt.
  EXPECT_EQ(DebugLog::WaitForLine([](std::string_view l) { return l == "never"; }, std::chrono::milliseconds(1)),
            std::nullopt);
}

// Three threads each print 2000 lines that mix %d, %05d, %ws and raw bytes, while also reading the
// log. A line torn by another thread would fail the parse or the comparison below.
TEST_F(DebugLogTest, LinesStayIntactWhenThreadsPrintAtOnce) {
  constexpr int kThreads = 3;
  constexpr int kLinesEach = 2000;
  std::atomic<int> observed{0};
  // The counter is atomic because the callback can run from all three printing threads.
  DebugLog::Subscription subscription = DebugLog::Observe([&](std::string_view) { observed.fetch_add(1); });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesEach; ++i) {
        DbgPrint("thread %d line %05d %ws %s\n", t, i, u"wide\u00d7", "\xA1\xD1-tail");
        // Reading the log every 500 lines makes Lines() contend with prints in progress.
        if (i % 500 == 0) (void)DebugLog::Lines();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  subscription.Cancel();

  const Lines lines = DebugLog::Lines();
  // This check holds only if the default capacity keeps all 6000 lines, so that none is dropped.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  EXPECT_EQ(observed.load(), kThreads * kLinesEach);
  std::set<std::string> distinct;
  for (const std::string& line : lines) {
    int thread = -1;
    int index = -1;
    // The thread and index are parsed back out, then the exact expected text is rebuilt, with the
    // wide non-ASCII character turned into '?'.
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &index), 2) << line;
    char expected[96];
    std::snprintf(expected, sizeof expected, "thread %d line %05d wide? \xA1\xD1-tail", thread, index);
    EXPECT_EQ(line, expected);
    distinct.insert(line);
  }
  // No duplicates, so together with the count, no line was lost and replaced by a repeat.
  EXPECT_EQ(distinct.size(), lines.size());
}

}  // namespace
