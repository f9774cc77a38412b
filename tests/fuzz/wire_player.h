// Plays bytes as the machine service's reader would see them on a client's socket: message headers
// and bodies, each body handed to the decoder of its kind. A decoded message must encode back to
// bytes that decode to the same message; anything else the decoders do with hostile bytes (read
// past the body, allocate what the body cannot hold, crash) is for the sanitizers to see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wire_fuzz {

// Messages decoded (and checked) so far.
std::uint64_t PlayMessages(const std::uint8_t* data, std::size_t size);

// Well-formed messages of every kind, as a client and the service send them: the seed corpus.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> SeedInputs();

}  // namespace wire_fuzz
