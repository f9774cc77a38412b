#pragma once

// BAR 0 offsets 0x80000-0xFFFFF. Register 0x0030 chooses what they show:
// - plain: 512 KB of DDR at page (bits 0-6 and 8-14 of 0x0030) x 512 KB;
// - bit 7, the table-load view: 0x80044 selects a table, 0x82000-0x83FFC load its entries;
// - bit 15, the memory-write engine: 0x80000 control and status (bit 31 busy, bit 24 done,
//   write 1 to bit 24 to acknowledge, which clears the finished command; OR 0x30000 starts a write of the length in bits 0-7, 12
//   or 32 bytes), 0x80004 DDR destination, 0x80008, data words 0x84000-0x8401C.
// Offsets a view does not claim still reach DDR.

#include <cstdint>
#include <map>
#include <vector>

#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/ddr.h"
#include "sim/tw5864/model/settling.h"

namespace sim::tw5864 {

class DdrWindow {
 public:
  static constexpr std::uint32_t kTableViewBit = 0x80;
  static constexpr std::uint32_t kMemoryWriteViewBit = 0x8000;
  static constexpr int kTableEntries = (0x83FFC - 0x82000) / 4 + 1;

  DdrWindow(CardContext& context, Ddr& ddr) : context_(context), ddr_(ddr) {}

  std::uint32_t Read(std::uint32_t offset);
  void Write(std::uint32_t offset, std::uint32_t value);

  // The entries loaded into table `select` (empty when never loaded).
  std::vector<std::uint32_t> Table(std::uint32_t select) const;
  // The page selected by 0x0030, as a DDR byte address.
  static std::uint64_t PageBase(std::uint32_t page_register);

 private:
  std::uint32_t ReadMemoryWriteControl();
  void WriteMemoryWriteControl(std::uint32_t value);
  bool WideColumns() const { return (context_.registers.Get(reg::kDdrControlA) & 3) != 0; }
  std::uint64_t DdrAddress(std::uint32_t offset) const;

  CardContext& context_;
  Ddr& ddr_;
  std::uint32_t table_select_ = 0;
  std::map<std::uint32_t, std::vector<std::uint32_t>> tables_;
  // Memory-write engine.
  std::uint32_t control_ = 0;
  std::uint32_t destination_ = 0;
  std::uint32_t extra_ = 0;
  std::uint32_t data_[8] = {};
  SettlingBit busy_;
  bool done_pending_ = false;
};

}  // namespace sim::tw5864
