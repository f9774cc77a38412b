#include "platform/kernel/registry/crc32.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The standard check value, and the same through every split, so that the eight-byte steps and
// the byte-by-byte tail agree wherever the data starts and ends.
TEST(Crc32, MatchesTheCheckValueHoweverTheDataIsSplit) {
  const std::string_view text = "123456789abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(ksim::Crc32(Bytes("123456789")), 0xCBF43926u);
  const std::uint32_t whole = ksim::Crc32(Bytes(text));
  for (std::size_t split = 0; split <= text.size(); ++split) {
    EXPECT_EQ(ksim::Crc32(Bytes(text.substr(split)), ksim::Crc32(Bytes(text.substr(0, split)))), whole) << split;
  }
}

}  // namespace
