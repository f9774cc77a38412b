// The libFuzzer entry: each input is a request sequence played through the door on one machine
// booted per process. At exit the card is removed and the ledger must be empty.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/door_player.h"
#include "tests/fuzz/door_session.h"

namespace {

void FinishAtExit() {
  if (!door_fuzz::Session::Started()) return;
  std::string left = door_fuzz::Session::Finish();
  std::fprintf(stderr, "door fuzz: %llu requests played\n", static_cast<unsigned long long>(door_fuzz::RequestCount()));
  if (!left.empty()) door_fuzz::Fault("left outstanding after the card was removed:\n" + left);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (std::atexit(FinishAtExit), true);
  (void)registered;
  door_fuzz::PlayRequests(data, size);
  return 0;
}
