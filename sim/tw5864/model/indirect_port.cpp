/*
 * Models the indirect register port. A valid command either stores the data register's low byte in
 * a 64 KiB byte space or loads a byte into the data register. It then starts a busy period on the
 * settling bit, which control reads report in bit 31. Most addresses are plain storage, but signal
 * loss and motion status are computed from the sources when read.
 */
#include "sim/tw5864/model/indirect_port.h"

namespace sim::tw5864 {

namespace {
constexpr std::uint32_t kBusy = 0x80000000u;
constexpr std::uint32_t kOpcodeRead = 0x02;
constexpr std::uint32_t kOpcodeWrite = 0x03;
}  // namespace

std::uint32_t IndirectPort::ReadControl(std::uint32_t stored) {
  return busy_.Read() ? (stored & ~kBusy) : (stored | kBusy);
}

void IndirectPort::ReleaseIfStuck() {
  if (busy_.Stuck()) busy_.Start(0);
}

void IndirectPort::WriteControl(std::uint32_t value) {
  if (!busy_.Settled()) {
    context_.diagnostics.Misprogrammed("indirect command 0x%08X while the port is busy: ignored", value);
    return;
  }
  // Bits 24-30 give the opcode, so a read-back busy bit in bit 31 is ignored: 0x83000E08 still
  // decodes as opcode 0x03 at address 0x0E08.
  const std::uint32_t opcode = (value >> 24) & 0x7F;
  const auto address = static_cast<std::uint16_t>(value & 0xFFFF);
  if (opcode != kOpcodeRead && opcode != kOpcodeWrite) {
    context_.diagnostics.Misprogrammed("indirect command 0x%08X has no known opcode", value);
    return;
  }
  context_.counters.indirect_commands.fetch_add(1, std::memory_order_relaxed);
  // A fired fault drops the command. If the fault stays armed, the port stays busy until
  // ReleaseIfStuck; otherwise it stays busy for kStuckReads.
  if (context_.faults.indirect_port_busy.Fire()) {
    // The command is lost and the port does not come back within the driver's poll budget.
    busy_.Start(context_.faults.indirect_port_busy.Armed() ? -1 : kStuckReads);
    return;
  }
  if (opcode == kOpcodeWrite) {
    const auto data = static_cast<std::uint8_t>(context_.registers.Get(reg::kIndirectData));
    space_[address] = data;
    context_.log.AddStep(StepKind::kIndirectWrite, address, 0, data);
  } else {
    const std::uint8_t data = ReadRegister(address);
    context_.registers.Set(reg::kIndirectData, data);
    context_.log.AddStep(StepKind::kIndirectRead, address, 0, data);
  }
  busy_.Start(context_.config.settle_reads);
}

int IndirectPort::AudioGain(int input) const {
  if (input < 0 || input >= 4) return reg::kAudioGainUnity;
  const std::uint8_t pair = space_[input < 2 ? reg::kIndirectAudioGainLow : reg::kIndirectAudioGainHigh];
  return (input % 2 == 0 ? pair : pair >> 4) & 0xF;
}

std::uint8_t IndirectPort::ReadRegister(std::uint16_t address) {
  if (address == reg::kIndirectSignalLoss) {
    std::uint8_t lost = 0;
    for (int input = 0; input < context_.config.InputCount(); ++input) {
      if (!context_.sources.SignalPresent(input)) lost |= static_cast<std::uint8_t>(1u << input);
    }
    return lost;
  }
  // For an address just below the first motion byte, the division truncates to index 0, which is
  // why the next line checks the lower bound separately.
  const int motion_index = (address - reg::kIndirectMotionFirst) / 4;
  if (address >= reg::kIndirectMotionFirst && address % 4 == 0 && motion_index < reg::kMotionStatusBytes) {
    const int input = space_[reg::kIndirectMotionSelect] & 0xF;
    const std::uint32_t frame = context_.sources.FrameAt(input, context_.Now());
    return context_.sources.MotionStatus(input, frame)[motion_index];
  }
  return space_[address];
}

}  // namespace sim::tw5864
