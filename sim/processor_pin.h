// Keeping a thread on one processor, and giving it back the processors it had.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

// The processor the calling thread runs on now, or -1 where the host does not tell.
int CurrentProcessor();

// Pins the calling thread to `processor` and returns the processors it was allowed before (an
// opaque copy for RestoreProcessors); empty, with nothing changed, where that fails.
std::vector<std::uint8_t> PinToProcessor(int processor);

// Gives the calling thread back what PinToProcessor returned (nothing for an empty copy).
void RestoreProcessors(const std::vector<std::uint8_t>& saved);

}  // namespace sim
