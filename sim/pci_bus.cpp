/*
 * Plugs functions into slots, giving each a device number on its bus, naturally aligned memory
 * windows taken from one rising cursor that starts at kMmioBase, and the next interrupt vector,
 * all written into the function's configuration space. slots_ and owned_ grow together, so index i
 * of each belongs to the same card, and Decode relies on that to hand back a shared owner for the
 * slot an address falls in. Unplug only marks slots absent, so their windows stay reserved for
 * Replug.
 */
#include "sim/pci_bus.h"

#include <algorithm>

namespace sim {

// name_ is declared before line_, so it is initialised first and copies name before line_ takes it
// by move.
PciFunction::PciFunction(std::string name) : name_(name), line_(std::move(name)) {}
PciFunction::~PciFunction() = default;

std::uint32_t PciFunction::ConfigRead32(std::uint32_t offset) {
  // Masking to a multiple of four no higher than 0xFC keeps offset + 3 inside the 256 bytes; a
  // read at 0x3E returns the dword at 0x3C, assembled little-endian.
  offset &= 0xFC;
  return static_cast<std::uint32_t>(config_[offset]) | (static_cast<std::uint32_t>(config_[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(config_[offset + 2]) << 16) |
         (static_cast<std::uint32_t>(config_[offset + 3]) << 24);
}

void PciFunction::ConfigWrite32(std::uint32_t offset, std::uint32_t value) {
  // Only the command/status word and the interrupt line are writable by software here.
  offset &= 0xFC;
  if (offset == 0x04 || offset == 0x3C) SetConfig32(offset, value);
}

void PciFunction::SetConfig32(std::uint32_t offset, std::uint32_t value) {
  offset &= 0xFC;
  for (int i = 0; i < 4; ++i) config_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PciFunction::SetConfig8(std::uint32_t offset, std::uint8_t value) { config_[offset & 0xFF] = value; }

std::uint8_t PciFunction::MmioRead8(int bar, std::uint64_t offset) {
  std::uint32_t word = MmioRead32(bar, offset & ~std::uint64_t{3});
  return static_cast<std::uint8_t>(word >> (8 * (offset & 3)));
}

void PciFunction::MmioWrite8(int bar, std::uint64_t offset, std::uint8_t value) {
  std::uint64_t aligned = offset & ~std::uint64_t{3};
  unsigned shift = 8 * (offset & 3);
  std::uint32_t word = MmioRead32(bar, aligned);
  // A byte write is a read-modify-write of the whole dword: offset 6 replaces bits 16..23 of the
  // word at 4 and writes the other three bytes back as read.
  word = (word & ~(0xFFu << shift)) | (static_cast<std::uint32_t>(value) << shift);
  MmioWrite32(bar, aligned, word);
}

PciSlot& PciBus::Plug(std::shared_ptr<PciFunction> function, std::uint32_t bus_number) {
  std::lock_guard<std::mutex> lock(mutex_);
  PciSlot slot;
  slot.function = function.get();
  slot.bus = bus_number;
  // Unplugged slots are never removed, so counting every slot on this bus keeps device numbers
  // unique after removals.
  slot.device = static_cast<std::uint32_t>(
      std::count_if(slots_.begin(), slots_.end(), [&](const PciSlot& s) { return s.bus == bus_number; }));
  for (std::uint64_t size : function->BarSizes()) {
    if (size == 0) {
      // An absent BAR still takes an entry, so bars[i] stays BAR i, whose register is at
      // configuration offset 0x10 + 4 * i.
      slot.bars.emplace_back(0, 0);
      continue;
    }
    // Rounds up to a multiple of size: a cursor at 0xE000'1000 and a 0x4000 window give base
    // 0xE000'4000, leaving a gap below it.
    next_window_ = (next_window_ + size - 1) / size * size;  // naturally aligned, as PCI requires
    slot.bars.emplace_back(next_window_, size);
    function->SetConfig32(0x10 + 4 * static_cast<std::uint32_t>(slot.bars.size() - 1),
                          static_cast<std::uint32_t>(next_window_));
    next_window_ += size;
  }
  slot.interrupt_vector = next_vector_++;
  // The first card gets vector 0x50 and level 0x10; each later card is one higher.
  slot.interrupt_level = slot.interrupt_vector - 0x40;
  function->SetConfig8(0x3C, static_cast<std::uint8_t>(slot.interrupt_level));
  function->SetConfig8(0x3D, 1);  // INTA#
  owned_.push_back(std::move(function));
  slots_.push_back(slot);
  return slots_.back();
}

void PciBus::Unplug(PciFunction& function) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (PciSlot& slot : slots_) {
    // The slot keeps its windows, so Decode skips it and no later Plug takes them over.
    if (slot.function == &function) slot.present = false;
  }
  function.set_present(false);
}

PciSlot PciBus::Replug(PciFunction& removed, std::shared_ptr<PciFunction> fresh) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const PciSlot& s) { return s.function == &removed; });
  if (slot == slots_.end()) return {};
  for (std::size_t bar = 0; bar < slot->bars.size(); ++bar) {
    // The fresh function gets the removed one's bases; its own BarSizes are not consulted, so the
    // slot keeps the old window sizes.
    fresh->SetConfig32(0x10 + 4 * static_cast<std::uint32_t>(bar), static_cast<std::uint32_t>(slot->bars[bar].first));
  }
  fresh->SetConfig8(0x3C, static_cast<std::uint8_t>(slot->interrupt_level));
  fresh->SetConfig8(0x3D, 1);
  slot->function = fresh.get();
  slot->present = true;
  // The fresh function takes the removed one's place: owned_[i] is the function of slots_[i],
  // which is how an address decodes to its card.
  owned_[static_cast<std::size_t>(slot - slots_.begin())] = std::move(fresh);
  return *slot;
}

std::vector<PciSlot> PciBus::slots() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_;
}

std::optional<PciBus::BarHit> PciBus::Decode(PhysAddr address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const PciSlot& slot = slots_[i];
    if (!slot.present) continue;
    for (std::size_t bar = 0; bar < slot.bars.size(); ++bar) {
      auto [base, size] = slot.bars[bar];
      if (size != 0 && address >= base && address < base + size) {
        // The returned shared_ptr keeps the function alive even if a later Replug drops the bus's
        // own reference.
        return BarHit{owned_[i], static_cast<int>(bar), address - base};
      }
    }
  }
  return std::nullopt;
}

}  // namespace sim
