// The libFuzzer entry: each input is a request sequence played through the door on one machine
// booted per process; after each input the driver must hold what it held after boot.
//
// The machine is not torn down at exit: exit handlers run after this thread's thread-local state
// (the lock-order records) is gone and before the machine's threads could be stopped, so a teardown
// there fails for reasons of its own. The replay program (door_fuzz_replay) removes the card and
// checks the ledger; every input the fuzzer keeps or reports replays there.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/door_player.h"

namespace {

void ReportAtExit() {
  std::fprintf(stderr, "door fuzz: %llu requests played\n", static_cast<unsigned long long>(door_fuzz::RequestCount()));
  std::fflush(nullptr);
  std::_Exit(0);
}

// libFuzzer counts executions; the requests they played are the figure of a long run, so it is
// printed every hundred thousand.
void ReportProgress() {
  static std::uint64_t next = 100'000;
  std::uint64_t requests = door_fuzz::RequestCount();
  if (requests < next) return;
  next = (requests / 100'000 + 1) * 100'000;
  std::fprintf(stderr, "door fuzz: %llu requests played\n", static_cast<unsigned long long>(requests));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Registered after the first input, so it runs before the exit handlers of the machine's statics.
  door_fuzz::PlayRequests(data, size);
  static const bool registered = (std::atexit(ReportAtExit), true);
  (void)registered;
  ReportProgress();
  return 0;
}
