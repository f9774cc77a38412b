#pragma once

// The card's register storage below the DDR window: one word per offset and the index of the
// rule that governs it, so a register access is two array loads.

#include <cstdint>
#include <vector>

#include "sim/tw5864/model/register_map.h"
#include "sim/tw5864/model/register_offsets.h"

namespace sim::tw5864 {

class RegisterFile {
 public:
  static constexpr std::uint32_t kWords = reg::kDdrWindow / 4;

  RegisterFile();

  // Every register back to its reset value.
  void Reset();

  // The rule of the register at `offset` (below the DDR window), nullptr for plain storage.
  const RegisterInfo* Rule(std::uint32_t offset) const {
    std::uint8_t index = rule_of_[offset >> 2];
    return index == 0 ? nullptr : &RegisterMap()[index - 1];
  }

  std::uint32_t Get(std::uint32_t offset) const { return words_[offset >> 2]; }
  void Set(std::uint32_t offset, std::uint32_t value) { words_[offset >> 2] = value; }
  void SetBits(std::uint32_t offset, std::uint32_t bits) { words_[offset >> 2] |= bits; }
  void ClearBits(std::uint32_t offset, std::uint32_t bits) { words_[offset >> 2] &= ~bits; }
  // A field of `width` bits at `shift`.
  std::uint32_t Field(std::uint32_t offset, int shift, int width) const {
    return (Get(offset) >> shift) & ((1u << width) - 1);
  }
  void SetField(std::uint32_t offset, int shift, int width, std::uint32_t value) {
    std::uint32_t mask = ((1u << width) - 1) << shift;
    Set(offset, (Get(offset) & ~mask) | ((value << shift) & mask));
  }

 private:
  std::vector<std::uint32_t> words_;
  std::vector<std::uint8_t> rule_of_;
};

}  // namespace sim::tw5864
