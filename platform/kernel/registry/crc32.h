// CRC-32 (the IEEE polynomial used by zip and Ethernet), for the registry journal's records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ksim {

// Continues a running CRC: pass the previous result as `crc` to checksum data in pieces.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

}  // namespace ksim
