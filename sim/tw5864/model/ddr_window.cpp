/*
 * Routes BAR 0 window accesses by the page register. With the memory-write view bit set, the
 * engine's registers are kept here. With the table view bit set, the table select and the table
 * entries are kept in a map. Every other offset reaches DDR at the selected page plus the window
 * offset. Starting the memory-write engine copies its data words into DDR at once, then reports
 * busy through busy_ until that bit reads clear; the first status read after that latches done.
 */
#include "sim/tw5864/model/ddr_window.h"

namespace sim::tw5864 {

namespace {
constexpr std::uint32_t kBusy = 0x80000000u;
constexpr std::uint32_t kDone = 0x01000000u;
constexpr std::uint32_t kStart = 0x00030000u;
constexpr std::uint32_t kLengthMask = 0xFFu;
constexpr std::uint32_t kMaxLength = 32;

bool IsMemoryWriteRegister(std::uint32_t offset) {
  return offset == reg::kMemoryWriteControl || offset == reg::kMemoryWriteAddress ||
         offset == reg::kMemoryWriteExtra ||
         (offset >= reg::kMemoryWriteDataFirst && offset <= reg::kMemoryWriteDataLast);
}
bool IsTableRegister(std::uint32_t offset) {
  return offset == reg::kTableSelect || (offset >= reg::kTableLoadFirst && offset <= reg::kTableLoadLast);
}
}  // namespace

std::uint64_t DdrWindow::PageBase(std::uint32_t page_register) {
  // Bits 7 and 15 are the view bits and are left out. For example, 0x0105 gives page 5 | (1 << 7)
  // = 0x85, which is byte 0x4280000.
  const std::uint64_t page = (page_register & 0x7F) | (((page_register >> 8) & 0x7F) << 7);
  return page << 19;
}

std::uint64_t DdrWindow::DdrAddress(std::uint32_t offset) const {
  // The window base subtracts out, so the offset within the page runs from 0 to 0x7FFFF.
  return PageBase(context_.registers.Get(reg::kDdrPage)) + (offset - reg::kDdrWindow);
}

std::vector<std::uint32_t> DdrWindow::Table(std::uint32_t select) const {
  auto it = tables_.find(select);
  return it == tables_.end() ? std::vector<std::uint32_t>{} : it->second;
}

std::uint32_t DdrWindow::Read(std::uint32_t offset) {
  const std::uint32_t page = context_.registers.Get(reg::kDdrPage);
  if ((page & kMemoryWriteViewBit) != 0 && IsMemoryWriteRegister(offset)) {
    if (offset == reg::kMemoryWriteControl) return ReadMemoryWriteControl();
    if (offset == reg::kMemoryWriteAddress) return destination_;
    if (offset == reg::kMemoryWriteExtra) return extra_;
    return data_[(offset - reg::kMemoryWriteDataFirst) / 4];
  }
  if ((page & kTableViewBit) != 0 && IsTableRegister(offset)) {
    if (offset == reg::kTableSelect) return table_select_;
    auto it = tables_.find(table_select_);
    const std::size_t index = (offset - reg::kTableLoadFirst) / 4;
    // A table that was never loaded reads as 0 at every entry.
    return it == tables_.end() ? 0 : it->second[index];
  }
  return ddr_.Read32(DdrAddress(offset), WideColumns());
}

void DdrWindow::Write(std::uint32_t offset, std::uint32_t value) {
  const std::uint32_t page = context_.registers.Get(reg::kDdrPage);
  if ((page & kMemoryWriteViewBit) != 0 && IsMemoryWriteRegister(offset)) {
    if (offset == reg::kMemoryWriteControl) {
      WriteMemoryWriteControl(value);
    } else if (offset == reg::kMemoryWriteAddress) {
      destination_ = value;
    } else if (offset == reg::kMemoryWriteExtra) {
      extra_ = value;
    } else {
      data_[(offset - reg::kMemoryWriteDataFirst) / 4] = value;
    }
    return;
  }
  if ((page & kTableViewBit) != 0 && IsTableRegister(offset)) {
    if (offset == reg::kTableSelect) {
      table_select_ = value;
      return;
    }
    std::vector<std::uint32_t>& table = tables_[table_select_];
    // operator[] creates the table on its first load, and resize gives it kTableEntries zeroed
    // entries so the index below stays in range.
    table.resize(kTableEntries);
    table[(offset - reg::kTableLoadFirst) / 4] = value;
    return;
  }
  ddr_.Write32(DdrAddress(offset), value, WideColumns());
}

std::uint32_t DdrWindow::ReadMemoryWriteControl() {
  // With no command pending, the last control value is returned unchanged.
  if (!done_pending_) return control_;
  if (!busy_.Read()) return control_ | kBusy;
  // Done is latched once; later reads keep returning it until a write with bit 24 clears control_.
  done_pending_ = false;
  control_ |= kDone;
  return control_;
}

void DdrWindow::WriteMemoryWriteControl(std::uint32_t value) {
  // The acknowledge clears the finished command, so the driver's next "OR= command" starts clean.
  if ((value & kDone) != 0) control_ = 0;
  // A write without start bits only acknowledges.
  if ((value & kStart) == 0) return;
  // A start is refused while the previous command is still pending and busy_ has not settled.
  if (done_pending_ && !busy_.Settled()) {
    context_.diagnostics.Misprogrammed("memory-write engine started while busy: ignored");
    return;
  }
  std::uint32_t length = value & kLengthMask;
  if (length != 12 && length != 32) {
    context_.diagnostics.Misprogrammed("memory-write engine length %u (12 or 32 expected)", length);
    // A bad length is logged and still used, but it is capped at 32 so the copy stays within the
    // eight data words. Length 20 copies 20 bytes; length 0x40 copies 32.
    if (length > kMaxLength) length = kMaxLength;
  }
  // Only the length is kept, so the start bits and any earlier done bit read back clear.
  control_ = value & kLengthMask;
  done_pending_ = true;
  if (context_.faults.engine_stall[static_cast<int>(Engine::kMemoryWrite)].Fire()) {
    // With the stall fault nothing is written, and busy is started with -1 in place of the
    // configured read count.
    busy_.Start(-1);
    return;
  }
  for (std::uint32_t i = 0; i < length; ++i) {
    // Byte i comes from word i / 4 at byte position i % 4. The destination is widened first so
    // that adding i cannot wrap at 32 bits.
    ddr_.Write8(std::uint64_t{destination_} + i, static_cast<std::uint8_t>(data_[i / 4] >> (8 * (i % 4))),
                WideColumns());
  }
  context_.counters.memory_writes.fetch_add(1, std::memory_order_relaxed);
  busy_.Start(context_.config.settle_reads);
}

}  // namespace sim::tw5864
