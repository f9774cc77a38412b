/*
 * Stores the chip's DDR as 64 KB pages created on first write, so bytes never written read as zero
 * and cost no memory. Every access first maps its address through Cell, which folds a wide-column
 * address on a 256 MB part and then wraps by the part size. The 32-bit accessors are four byte
 * accesses, least significant byte first.
 */
#include "sim/tw5864/model/ddr.h"

namespace sim::tw5864 {

Ddr::Ddr(std::uint32_t megabytes)
    : size_(static_cast<std::uint64_t>(megabytes == 256 ? 256 : 512) << 20), narrow_part_(megabytes == 256) {}

std::uint64_t Ddr::Cell(std::uint64_t address, bool wide_columns) const {
  // Drops bit 10 and shifts the higher bits down by one, so 0x400 lands on cell 0 and 0x800 on
  // cell 0x400.
  if (narrow_part_ && wide_columns) address = ((address >> 11) << 10) | (address & 0x3FF);
  return address % size_;
}

std::uint8_t Ddr::Read8(std::uint64_t address, bool wide_columns) const {
  const std::uint64_t cell = Cell(address, wide_columns);
  auto it = pages_.find(cell / kPageBytes);
  return it == pages_.end() ? 0 : (*it->second)[cell % kPageBytes];
}

void Ddr::Write8(std::uint64_t address, std::uint8_t value, bool wide_columns) {
  const std::uint64_t cell = Cell(address, wide_columns);
  std::unique_ptr<Page>& page = pages_[cell / kPageBytes];
  if (!page) page = std::make_unique<Page>();  // value-initialised: zero
  (*page)[cell % kPageBytes] = value;
}

std::uint32_t Ddr::Read32(std::uint64_t address, bool wide_columns) const {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Read8(address + i, wide_columns)) << (8 * i);
  return value;
}

void Ddr::Write32(std::uint64_t address, std::uint32_t value, bool wide_columns) {
  for (int i = 0; i < 4; ++i) Write8(address + i, static_cast<std::uint8_t>(value >> (8 * i)), wide_columns);
}

}  // namespace sim::tw5864
