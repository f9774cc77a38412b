// Plays one fuzz input through the user-mode door as a sequence of requests (the byte format is
// described in door_player.cpp). A fault aborts the process with its reason on stderr.
#pragma once

#include <cstddef>
#include <cstdint>

namespace door_fuzz {

void PlayRequests(const std::uint8_t* data, std::size_t size);
// Requests sent through the door since the process started.
std::uint64_t RequestCount();

}  // namespace door_fuzz
