// The libFuzzer entry for the machine service's message decoding (no machine, no socket).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/wire_player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wire_fuzz::PlayMessages(data, size);
  return 0;
}
