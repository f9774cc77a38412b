/*
 * Runs the serial-bus command register. A write with the go bit set decodes the device, register
 * and data bytes, checks both enable bits, routes the byte to the EEPROM or the external decoder,
 * and stores the result back into the command register. A SettlingBit then decides when reads show
 * the go bit as done, so the driver has to poll ReadCommand after WriteCommand to see the transfer
 * finish.
 */
#include "sim/tw5864/model/serial_controller.h"

namespace sim::tw5864 {

namespace {
constexpr std::uint32_t kGo = 0x01000000u;  // written: start; read: done
}  // namespace

std::uint32_t SerialController::ReadCommand(std::uint32_t stored) {
  // The done bit is not stored; it is derived on every read, and each call counts as one poll of
  // the settling counter.
  return done_.Read() ? (stored | kGo) : (stored & ~kGo);
}

void SerialController::WriteCommand(std::uint32_t value) {
  if ((value & kGo) == 0) return;  // stored only
  const auto device = static_cast<std::uint8_t>(value >> 16);
  const auto reg = static_cast<std::uint8_t>(value >> 8);
  auto data = static_cast<std::uint8_t>(value);
  context_.counters.serial_transfers.fetch_add(1, std::memory_order_relaxed);
  const bool enabled = (context_.registers.Get(reg::kSerialEnableA) & 1) != 0 &&
                       (context_.registers.Get(reg::kSerialEnableB) & 1) != 0;
  if (!enabled) {
    context_.diagnostics.Misprogrammed("serial transfer 0x%08X with the controller disabled (0x18048/0x800C bit 0)",
                                       value);
  }
  const bool read = (device & 1) != 0;
  if (!enabled || !Transfer(device, reg, data)) {
    // A failed transfer reads back 0xFF in the data byte, and Start(-1) keeps the done bit clear,
    // so the driver's poll runs out. Example: 0x01A00305 written while the controller is disabled
    // is stored as 0x00A003FF.
    context_.registers.Set(reg::kSerialCommand, (value & ~(kGo | 0xFFu)) | 0xFFu);
    done_.Start(-1);
    return;
  }
  context_.log.AddStep(read ? StepKind::kSerialRead : StepKind::kSerialWrite, device, reg, data);
  // The go bit is cleared in storage; for a read, `data` now holds the device's byte.
  context_.registers.Set(reg::kSerialCommand, (value & ~(kGo | 0xFFu)) | data);
  done_.Start(context_.config.settle_reads);
}

bool SerialController::Transfer(std::uint8_t device, std::uint8_t reg, std::uint8_t& data) {
  const auto write_address = static_cast<std::uint8_t>(device & 0xFE);
  const bool read = (device & 1) != 0;
  if (context_.faults.serial_silent.Armed() && context_.faults.serial_silent_address == write_address &&
      context_.faults.serial_silent.Fire()) {
    return false;
  }
  if (write_address == kEepromAddress) {
    if (read) {
      data = eeprom_.Read(reg);
    } else {
      // A write lost to the EEPROM's write cycle returns false, so the caller treats it exactly
      // like a device that does not answer.
      return eeprom_.Write(reg, data, context_.Now());
    }
    return true;
  }
  // With no decoder fitted, or the decoder held in reset, control falls through to the false
  // return below.
  if (write_address == kExternalDecoderAddress && decoder_ != nullptr && decoder_->Answers()) {
    if (read) {
      data = decoder_->Read(reg);
    } else {
      decoder_->Write(reg, data);
    }
    return true;
  }
  return false;
}

}  // namespace sim::tw5864
