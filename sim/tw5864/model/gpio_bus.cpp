/*
 * Models the GPIO register as two open-drain serial bus lines, four general pins and an external
 * decoder reset line. Reads rebuild the visible levels from the stored value and from the input
 * levels set from outside. Each write drives the decoder reset and feeds clock and data edges to a
 * state machine that recognises start and stop, shifts in bytes, acknowledges only the
 * microcontroller's address, and passes the data bytes on as microcontroller writes.
 */
#include "sim/tw5864/model/gpio_bus.h"

namespace sim::tw5864 {

namespace {
constexpr int kClockBit = 0;
constexpr int kDataBit = 1;
constexpr int kDecoderResetBit = 2;
constexpr std::uint32_t kBusBits = 0x3;
}  // namespace

GpioBus::GpioBus(CardContext& context, Microcontroller& microcontroller, ExternalDecoder* decoder)
    : context_(context), microcontroller_(microcontroller), decoder_(decoder) {}

bool GpioBus::Line(std::uint32_t value, int bit) const {
  // Bit 8 + n enables driving line n; a line that is not driven reads high.
  const bool driven = (value >> (8 + bit)) & 1;
  return driven ? ((value >> bit) & 1) != 0 : true;  // released lines are pulled high
}

std::uint32_t GpioBus::Read(std::uint32_t stored) const {
  // The bus bits and the pin levels in bits 4-7 are cleared here and rebuilt below.
  std::uint32_t value = stored & ~std::uint32_t{kBusBits | 0xF0};
  if (Line(stored, kClockBit)) value |= 1u << kClockBit;
  if (DataLine(stored)) value |= 1u << kDataBit;
  for (int pin = 0; pin < 4; ++pin) {
    const bool output = (stored >> (12 + pin)) & 1;
    // A pin set as an output (bit 12 + pin) reads back its own level bit 4 + pin; an input pin
    // reads the level set by SetInputLevel.
    const bool level = output ? ((stored >> (4 + pin)) & 1) != 0 : ((input_levels_ >> pin) & 1) != 0;
    if (level) value |= 1u << (4 + pin);
  }
  return value;
}

void GpioBus::SetInputLevel(int pin, bool level) {
  const auto bit = static_cast<std::uint8_t>(1u << (pin & 3));
  input_levels_ = level ? (input_levels_ | bit) : (input_levels_ & ~bit);
}

std::uint8_t GpioBus::OutputLevels() const {
  const std::uint32_t stored = context_.registers.Get(reg::kGpio);
  // A pin reports a level only if both its level bit and its output-direction bit are set.
  return static_cast<std::uint8_t>(((stored >> 4) & (stored >> 12)) & 0xF);
}

void GpioBus::Write(std::uint32_t old_value, std::uint32_t value) {
  // A bus operation writes back what it read with only the bus lines changed; anything else is
  // a GPIO write of its own.
  if (((Read(old_value) ^ value) & ~kBusBits) != 0) context_.log.AddDirectWrite(reg::kGpio, value);
  // The decoder is held in reset while its line is low; a released line is high and lets it run.
  if (decoder_ != nullptr) decoder_->SetReset(!Line(value, kDecoderResetBit));
  const bool old_clock = Line(old_value, kClockBit);
  const bool old_data = DataLine(old_value);
  OnBus(old_clock, old_data, Line(value, kClockBit), DataLine(value));
}

void GpioBus::OnBus(bool old_clock, bool old_data, bool clock, bool data) {
  // Data changing while the clock stays high is a start condition when it falls and a stop
  // condition when it rises.
  if (old_clock && clock && old_data != data) {
    if (!data) {  // start (or repeated start)
      phase_ = Phase::kBits;
      bit_count_ = 0;
      shift_ = 0;
      bytes_.clear();
    } else {  // stop
      phase_ = Phase::kIdle;
    }
    device_pulls_data_ = false;
    return;
  }
  if (!old_clock && clock) {  // rising edge: the receiver samples
    // Bits are shifted in most significant first, and only the first eight are taken.
    if (phase_ == Phase::kBits && bit_count_ < 8) {
      shift_ = static_cast<std::uint8_t>((shift_ << 1) | (data ? 1 : 0));
      ++bit_count_;
    }
    return;
  }
  if (old_clock && !clock) {  // falling edge: the receiver drives the acknowledge slot
    // After the eighth bit the byte is complete, and the falling edge opens the acknowledge slot.
    if (phase_ == Phase::kBits && bit_count_ == 8) {
      OnByte(shift_);
    } else if (phase_ == Phase::kAcknowledge) {
      device_pulls_data_ = false;
      // An unacknowledged byte makes the rest of the transfer ignored until the next start.
      phase_ = acknowledge_pending_ ? Phase::kBits : Phase::kIgnore;
      bit_count_ = 0;
      shift_ = 0;
    }
  }
}

void GpioBus::OnByte(std::uint8_t byte) {
  bytes_.push_back(byte);
  bool acknowledge = true;
  if (bytes_.size() == 1) {
    acknowledge = byte == kMicrocontrollerAddress;
  } else if (bytes_.size() >= 3) {
    // The second byte is the register index, and each later byte goes to the next register.
    // Address, 0x10, A, B writes A to 0x10 and B to 0x11.
    microcontroller_.Write(static_cast<std::uint8_t>(bytes_[1] + bytes_.size() - 3), byte);
  }
  acknowledge_pending_ = acknowledge;
  device_pulls_data_ = acknowledge;
  phase_ = Phase::kAcknowledge;
}

}  // namespace sim::tw5864
