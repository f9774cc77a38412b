#pragma once

// The chip's DDR memory, 256 or 512 MB, kept sparsely. The DDR controller (0xA01C bits 0-1)
// sets the column width the chip assumes; a 256 MB part has half the columns of a 512 MB one,
// so while a wide setting is programmed, byte address bit 10 wraps onto the cells of bits 0-9
// (the size probe sees its second pattern at byte 0). Addresses beyond the size wrap.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace sim::tw5864 {

class Ddr {
 public:
  explicit Ddr(std::uint32_t megabytes);

  std::uint32_t Read32(std::uint64_t address, bool wide_columns) const;
  void Write32(std::uint64_t address, std::uint32_t value, bool wide_columns);
  std::uint8_t Read8(std::uint64_t address, bool wide_columns) const;
  void Write8(std::uint64_t address, std::uint8_t value, bool wide_columns);

  std::uint64_t size() const { return size_; }

 private:
  static constexpr std::uint64_t kPageBytes = 0x10000;
  using Page = std::array<std::uint8_t, kPageBytes>;

  std::uint64_t Cell(std::uint64_t address, bool wide_columns) const;

  std::uint64_t size_;
  bool narrow_part_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Page>> pages_;
};

}  // namespace sim::tw5864
