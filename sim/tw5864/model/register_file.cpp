/*
 * Builds the register file. Each word inside a map entry's range stores that entry's index plus
 * one, with 0 meaning plain storage, and Reset zeroes every word before writing each range's reset
 * value.
 */
#include "sim/tw5864/model/register_file.h"

#include <algorithm>

namespace sim::tw5864 {

RegisterFile::RegisterFile() : words_(kWords, 0), rule_of_(kWords, 0) {
  auto map = RegisterMap();
  for (std::size_t i = 0; i < map.size(); ++i) {
    for (std::uint32_t offset = map[i].first; offset <= map[i].last; offset += 4) {
      rule_of_[offset >> 2] = static_cast<std::uint8_t>(i + 1);
    }
  }
  Reset();
}

void RegisterFile::Reset() {
  std::fill(words_.begin(), words_.end(), 0);
  for (const RegisterInfo& info : RegisterMap()) {
    for (std::uint32_t offset = info.first; offset <= info.last; offset += 4) Set(offset, info.reset);
  }
}

}  // namespace sim::tw5864
