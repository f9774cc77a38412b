/*
 * Connects the card's parts and serves every bus access under one lock, the mutex of events_. An
 * MMIO access is recorded raw, then dispatched by offset: DDR-window offsets go to the window,
 * others to the register file, whose rule decides the access mode, any read or write hook, and
 * whether the step log records it. Each write re-derives the interrupt line. A field clock,
 * scheduled by absolute field index, raises the periodic tick and drives the preview and encoder
 * input engines on every second field. The setters for sources and faults, and the observers, take
 * the same lock.
 */
#include "sim/tw5864/model/card.h"

#include "sim/tw5864/model/video_timing.h"

namespace sim::tw5864 {

namespace {

std::unique_ptr<ExternalDecoder> DecoderFor(const BoardConfig& config) {
  return config.HasExternalDecoders() ? std::make_unique<ExternalDecoder>() : nullptr;
}

}  // namespace

// Members are built in declaration order, not in this list's order. context_ is declared after
// every member it refers to, and the components taking context_, ddr_ or indirect_ come after
// those. decoder_ stays null on four-input boards, and serial_ and gpio_ then get a null decoder.
Card::Card(Machine& machine, BoardConfig config)
    : PciFunction("TW5864"),
      config_(std::move(config)),
      events_(machine.clock(), [this] { UpdateLineLocked(); }),
      interrupts_(registers_),
      log_(config_.record_limit),
      sources_(config_),
      context_{config_, registers_, interrupts_, log_, diagnostics_, faults_, machine.memory(), events_, sources_,
               counters_, *this},
      eeprom_(config_),
      decoder_(DecoderFor(config_)),
      ddr_(config_.ddr_megabytes),
      window_(context_, ddr_),
      indirect_(context_),
      serial_(context_, eeprom_, decoder_.get()),
      microcontroller_(context_),
      gpio_(context_, microcontroller_, decoder_.get()),
      preview_(context_),
      input_engine_(context_),
      h264_(context_, input_engine_, ddr_),
      audio_(context_, indirect_) {
  // Device ID in the high half and vendor ID in the low half of the first configuration word.
  SetConfig32(0x00, (std::uint32_t{kDeviceId} << 16) | kVendorId);
  SetConfig8(0x08, config_.pci_revision);
  SetConfig8(0x0A, 0x00);  // video
  SetConfig8(0x0B, 0x04);  // multimedia controller
  SetConfig8(0x2C, config_.sub_vendor_low);
  SetConfig8(0x2D, config_.sub_vendor_high);
  // The 16-bit subsystem ID is stored low byte first at 0x2E-0x2F.
  SetConfig8(0x2E, static_cast<std::uint8_t>(config_.subsystem_id));
  SetConfig8(0x2F, static_cast<std::uint8_t>(config_.subsystem_id >> 8));
  // Scheduling events needs the card's lock, as everywhere else.
  std::lock_guard<std::mutex> lock(events_.mutex());
  // The first field is the first index after now, so fields fall on the absolute schedule from
  // boot and not on the time the card was created.
  ScheduleField(FieldPeriod(config_.standard).IndexAfter(machine.clock().Now()));
}

Card::~Card() {
  // Stopping events under the lock keeps any callback from running once members are being
  // destroyed.
  std::lock_guard<std::mutex> lock(events_.mutex());
  events_.StopLocked();
}

// --- Bus side -----------------------------------------------------------------------------------

std::uint32_t Card::MmioRead32(int bar, std::uint64_t offset) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  // A removed card answers all ones; the line is re-derived so it drops even before any other
  // event.
  if (context_.gone()) {
    UpdateLineLocked();
    return 0xFFFFFFFFu;
  }
  // Only aligned words within BAR 0 are served. Anything else is reported, returns all ones, and
  // is not recorded.
  if (bar != 0 || offset >= reg::kBarSize || offset % 4 != 0) {
    diagnostics_.Misprogrammed("read of BAR %d offset 0x%llX", bar, static_cast<unsigned long long>(offset));
    return 0xFFFFFFFFu;
  }
  const auto at = static_cast<std::uint32_t>(offset);
  const std::uint32_t value = ReadLocked(at);
  // The raw record holds the value the driver actually received, including any value produced by a
  // read hook.
  log_.Record(context_.Now(), at, value, Direction::kRead);
  return value;
}

void Card::MmioWrite32(int bar, std::uint64_t offset, std::uint32_t value) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  if (context_.gone()) {
    UpdateLineLocked();
    return;
  }
  if (bar != 0 || offset >= reg::kBarSize || offset % 4 != 0) {
    diagnostics_.Misprogrammed("write of 0x%X to BAR %d offset 0x%llX", value, bar,
                               static_cast<unsigned long long>(offset));
    return;
  }
  const auto at = static_cast<std::uint32_t>(offset);
  log_.Record(context_.Now(), at, value, Direction::kWrite);
  // The line is re-derived after every write, since a write can change status or enable bits.
  WriteLocked(at, value);
  UpdateLineLocked();
}

std::uint32_t Card::ReadLocked(std::uint32_t offset) {
  // DDR-window offsets bypass the register file and have no rules or hooks.
  if (offset >= reg::kDdrWindow) {
    const std::uint32_t value = window_.Read(offset);
    log_.AddDirectRead(offset, value);
    return value;
  }
  const RegisterInfo* rule = registers_.Rule(offset);
  const std::uint32_t stored = registers_.Get(offset);
  // A register without a rule is plain storage, and its read is recorded as a direct step.
  if (rule == nullptr) {
    log_.AddDirectRead(offset, stored);
    return stored;
  }
  const std::uint32_t value = rule->read_hook == Hook::kNone ? stored : OnReadHook(rule->read_hook, offset, stored);
  // Protocol registers are left out of the direct steps; the ports add their own transaction steps
  // instead.
  if (!rule->protocol) log_.AddDirectRead(offset, value);
  return value;
}

void Card::WriteLocked(std::uint32_t offset, std::uint32_t value) {
  if (offset >= reg::kDdrWindow) {
    log_.AddDirectWrite(offset, value);
    window_.Write(offset, value);
    return;
  }
  const RegisterInfo* rule = registers_.Rule(offset);
  // The old value is taken before storing, so write hooks can detect edges.
  const std::uint32_t old_value = registers_.Get(offset);
  if (rule == nullptr) {
    registers_.Set(offset, value);
    log_.AddDirectWrite(offset, value);
    return;
  }
  switch (rule->access) {
    case Access::kReadOnly:
      // A rejected write is neither stored, recorded as a step, nor passed to a hook.
      diagnostics_.Misprogrammed("write of 0x%X to read-only register %s", value, RegisterName(offset).c_str());
      return;
    case Access::kWrite1ToClear:
      // Write-1-to-clear example: stored 0x140, write 0x40, leaves 0x100.
      registers_.Set(offset, old_value & ~value);
      break;
    case Access::kReadWrite:
      registers_.Set(offset, value);
      break;
  }
  if (!rule->protocol) log_.AddDirectWrite(offset, value);
  // The hook runs after the store, so anything it reads back sees the new value.
  if (rule->write_hook != Hook::kNone) OnWriteHook(rule->write_hook, offset, old_value, value);
}

std::uint32_t Card::OnReadHook(Hook hook, std::uint32_t, std::uint32_t stored) {
  switch (hook) {
    case Hook::kChipRevision: return config_.chip_revision;
    case Hook::kInterruptStatus: return interrupts_.Status();
    // Port hooks receive the stored word and derive the value the driver sees from it.
    case Hook::kIndirectControl: return indirect_.ReadControl(stored);
    case Hook::kSerialCommand: return serial_.ReadCommand(stored);
    case Hook::kGpio: return gpio_.Read(stored);
    case Hook::kPreviewStatus: return preview_.ReadStatus();
    default: return stored;
  }
}

void Card::OnWriteHook(Hook hook, std::uint32_t offset, std::uint32_t old_value, std::uint32_t value) {
  switch (hook) {
    case Hook::kIndirectControl: indirect_.WriteControl(value); break;
    case Hook::kSerialCommand: serial_.WriteCommand(value); break;
    case Hook::kGpio: gpio_.Write(old_value, value); break;
    case Hook::kPreviewEnable: preview_.OnEnableWritten(old_value, value); break;
    case Hook::kEncoderStart: h264_.OnStartWritten(old_value, value); break;
    case Hook::kEncoderRunning: input_engine_.OnRunningWritten(old_value, value); break;
    case Hook::kAudioSetup: audio_.OnSetupWritten(); break;
    case Hook::kAudioSequence: audio_.OnSequenceWritten(old_value, value); break;
    case Hook::kPreviewOverflowAck:
      if (value & 1) preview_.OnOverflowAcknowledged();
      break;
    case Hook::kQuantPort: {
      // One table entry per word of the port. Bit 15 selects the dequantisation table, which keeps
      // the low 15 bits; otherwise the forward table gets the low 16 bits. Example: 0x8123 written
      // to the third word sets quant_dequant_[2] to 0x0123.
      const std::size_t index = (offset - reg::kQuantPortFirst) / 4;
      if (value & 0x8000) {
        quant_dequant_[index] = static_cast<std::uint16_t>(value & 0x7FFF);
      } else {
        quant_forward_[index] = static_cast<std::uint16_t>(value);
      }
      break;
    }
    default: break;
  }
}

void Card::UpdateLineLocked() {
  // A removed card never asserts the line, whatever is pending.
  const bool level = !context_.gone() && interrupts_.Pending();
  // SetLevel is called only on a change of level.
  if (level == line_level_) return;
  line_level_ = level;
  interrupt_line().SetLevel(level);
}

// --- Field clock --------------------------------------------------------------------------------

void Card::ScheduleField(std::int64_t field) {
  // The event time comes from the field index rather than from the previous event, so fields never
  // drift.
  field_event_ = events_.Schedule(FieldPeriod(config_.standard).TimeOf(field),
                                  [this, field](SimTime when) { OnField(field, when); });
}

void Card::OnField(std::int64_t field, SimTime when) {
  // The next field is scheduled first, so the clock keeps running while the card is gone and
  // resumes ticking when it returns.
  ScheduleField(field + 1);
  if (context_.gone()) return;
  counters_.ticks.fetch_add(1, std::memory_order_relaxed);
  interrupts_.Raise(reg::kStatusTick);
  if (faults_.spurious_status.Fire()) interrupts_.Raise(faults_.spurious_bits);
  // Odd fields only tick. Frame n is field 2n, so field 6 drives frame 3.
  if (field % 2 != 0) return;
  preview_.OnFrame(field / 2, when);
  input_engine_.OnFrame(field / 2, when);
}

// --- Sources, pins, faults -------------------------------------------------------------------

void Card::SetSignalPresent(int input, bool present) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  sources_.SetSignalPresent(input, present);
}

void Card::SetGpioInput(int pin, bool level) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  gpio_.SetInputLevel(pin, level);
}

std::uint8_t Card::GpioOutputs() const {
  auto lock = Lock();
  return gpio_.OutputLevels();
}

void Card::SetSliceEncoder(std::unique_ptr<SliceDataEncoder> encoder) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  h264_.SetEncoder(std::move(encoder));
}

void Card::SetIndirectPortBusy(FaultMode mode) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  faults_.indirect_port_busy.Set(mode);
  // Turning the busy fault off releases a transaction left stuck in the port.
  if (mode == FaultMode::kOff) indirect_.ReleaseIfStuck();
}

void Card::SetSerialDeviceSilent(std::uint8_t write_address, FaultMode mode) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  // The low address bit is cleared, so a read address given here matches the same device as its
  // write address.
  faults_.serial_silent_address = static_cast<std::uint8_t>(write_address & 0xFE);
  faults_.serial_silent.Set(mode);
}

void Card::SetEngineStall(Engine engine, FaultMode mode) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  faults_.engine_stall[static_cast<int>(engine)].Set(mode);
}

void Card::SetSpuriousStatus(std::uint32_t bits, FaultMode mode) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  faults_.spurious_bits = bits;
  faults_.spurious_status.Set(mode);
}

void Card::SetPreviewOverflow(FaultMode mode) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  faults_.preview_overflow.Set(mode);
}

void Card::SetReadsAllOnes(bool gone) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  faults_.reads_all_ones = gone;
  // The line is re-derived at once, so removal drops it and a return can restore it.
  UpdateLineLocked();
}

void Card::SetAudioClockOffsetPpm(int ppm) {
  std::lock_guard<std::mutex> lock(events_.mutex());
  audio_.SetClockOffset(ppm);
}

// --- Observation ----------------------------------------------------------------------------

std::vector<RegisterAccess> Card::Accesses() const {
  auto lock = Lock();
  return log_.accesses();
}
std::vector<DecodedStep> Card::Steps() const {
  auto lock = Lock();
  return log_.steps();
}
void Card::ClearRecord() {
  std::lock_guard<std::mutex> lock(events_.mutex());
  log_.Clear();
}
std::vector<std::string> Card::MisprogrammingMessages() const {
  auto lock = Lock();
  return diagnostics_.messages();
}
std::vector<SimTime> Card::BoardResets() const {
  auto lock = Lock();
  return microcontroller_.board_resets();
}
bool Card::WatchdogArmed() const {
  auto lock = Lock();
  return microcontroller_.armed();
}
std::vector<SimTime> Card::WatchdogKicks() const {
  auto lock = Lock();
  return microcontroller_.kicks();
}
bool Card::InterruptAsserted() const {
  auto lock = Lock();
  return line_level_;
}
std::uint32_t Card::PeekRegister(std::uint32_t offset) const {
  auto lock = Lock();
  // The offset is rounded down to its word. Offsets in the DDR window read as 0, since no register
  // backs them.
  return offset < reg::kDdrWindow ? registers_.Get(offset & ~3u) : 0;
}
std::uint8_t Card::IndirectRegister(std::uint16_t address) const {
  auto lock = Lock();
  return indirect_.Peek(address);
}
std::uint8_t Card::MicrocontrollerRegister(std::uint8_t reg) const {
  auto lock = Lock();
  return microcontroller_.Read(reg);
}
std::uint8_t Card::ExternalDecoderRegister(std::uint8_t reg) const {
  auto lock = Lock();
  // Without external decoders, reads give 0xFF.
  return decoder_ ? decoder_->Read(reg) : 0xFF;
}
int Card::ExternalDecoderResets() const {
  auto lock = Lock();
  return decoder_ ? decoder_->resets() : 0;
}
std::uint8_t Card::EepromByte(std::uint8_t offset) const {
  auto lock = Lock();
  return eeprom_.Read(offset);
}
int Card::EepromLostWrites() const {
  auto lock = Lock();
  return eeprom_.lost_writes();
}
std::uint32_t Card::DdrWord(std::uint64_t address) const {
  auto lock = Lock();
  return ddr_.Read32(address, false);
}
std::vector<std::uint32_t> Card::LoadedTable(std::uint32_t select) const {
  auto lock = Lock();
  return window_.Table(select);
}
std::array<std::uint16_t, 96> Card::QuantisationTable(bool dequantisation) const {
  auto lock = Lock();
  // Returns a copy of the table the quantisation port filled, taken under the lock.
  return dequantisation ? quant_dequant_ : quant_forward_;
}
PictureSize Card::PreviewSize(int input) const {
  auto lock = Lock();
  return preview_.SizeOf(input);
}

}  // namespace sim::tw5864
