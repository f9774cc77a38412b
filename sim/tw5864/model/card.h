#pragma once

// The TW5864 card model: a PCI function (vendor 0x1797, device 0x5864) with one 1 MB memory BAR
// and one interrupt line, meeting the driver only through registers, DMA into host memory and
// the interrupt line. Device activity runs as clock events on an absolute schedule from boot.
//
// Decisions the model makes where the chip's behaviour is not known from the driver's use:
// - Video timing: the chip's field clock runs at the field rate of the board's line standard
//   (BoardConfig::standard); the periodic tick (status 0x40) comes at every field, the preview
//   and encoder input engines work at every second one (frame boundaries), and frame n of a
//   schedule mask cycle is frame n mod 30 (525-line) or n mod 25 (625-line).
// - Preview lines: full-width pictures (704/720) are frames of 480 lines, half- and quarter-width
//   ones (352/176) a single field of 240 lines; 576/288 when 0xC014 holds the 625-line value
//   0x318. Every input is treated the same way; 0xC018 is stored only. The requested 704x240 and
//   704x288 sizes therefore arrive as full frames.
// - Preview DMA: bit g of 0x18040 enables inputs 4g..4g+3; the buffer sequence of an input starts
//   over with its first buffer when 0xC004 disables it.
// - Lost signal: the engines keep delivering, a black picture without the burned-in code.
// - Encoder input ring: starting the input engine (0x0028 from zero) empties the rings
//   (next-write = consumed + 1); the engine drops a frame when next-write equals consumed, so it
//   never overwrites the slot the H.264 engine reads. The ring holds frame numbers: the picture
//   is a pure function of (input, frame, size, standard) and is rendered when it is encoded.
// - H.264 engine: 0x020C bit 7 marks a P picture; it starts on the rising edge of 0x000C bit 15;
//   the output length in 0x1004 counts bits up to and including the stop bit; a start while a
//   picture is in progress is ignored (and counted), unless that picture stalled; until a real
//   encoder is plugged in (SetSliceEncoder) the slice data is the placeholder of
//   slice_data_encoder.h.
// - Audio: the block sequence restarts (block A first, a full block period later) on the rising
//   edge of 0x404C bit 17; the tone's sample count runs on across restarts.
// - Polled bits (0xB800 busy, 0x18014 done, 0xC000, 0x80000 busy/done) settle after
//   BoardConfig::settle_reads reads, whatever the time; the memory-write acknowledge clears the
//   finished command.
// - Preview overflow exists only as a fault: status 0x20, and the engine stores nothing until
//   the driver writes 1 to 0xC02C.
// - DDR: window page = bits 0-6 and 8-14 of 0x0030; a 256 MB part aliases byte address bit 10
//   onto bits 0-9 while 0xA01C bits 0-1 select wide columns (what the size probe sees).
// - Watchdog: arming (0x10 = 0x5A), a kick (0x12 = 0x5A) and a new duration while armed start
//   the duration again; a duration of 0 expires at once.
// - GPIO: undriven lines (direction bit clear) are pulled high; the external decoders are held
//   in reset while bit 2 is low.
// - EEPROM: a written byte starts a 5 ms write cycle; bytes written during it are lost and the
//   transfer is not acknowledged.
// - Motion status: a 16 x 12 grid, byte i bit b for cell 8i + b row by row.
// - Indirect registers are plain bytes except the signal loss (0x0E20) and motion status
//   (0x0E08 / 0x0E80-0x0EDC); the decoder picture and motion-sensitivity registers are stored
//   without effect on the pictures or motion status. The audio-gain registers 0x0180/0x0184 (reset
//   0x33, unity) scale the samples of inputs 0-3 by nibble / 3, saturating.
// - OSD: the memory-write engine stores the driver's line descriptors and bitmaps in DDR; before
//   the H.264 engine encodes a picture of input c it draws the shown lines of the descriptor area
//   at DDR byte 0x0220 << 12 (0 = no overlay): + 0x80c for the main stream (reconstruction buffer
//   0/1), + 0x800 + 0x80c for the secondary (2/3), eight descriptors each. Lines start 16 pixels
//   from the left edge; lit pixels are white (Y 235, neutral chroma). The bitmap format is ours:
//   docs/osd_bitmap_format.md.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/machine.h"
#include "sim/pci_bus.h"
#include "sim/tw5864/model/access_log.h"
#include "sim/tw5864/model/audio_engine.h"
#include "sim/tw5864/model/board_config.h"
#include "sim/tw5864/model/card_context.h"
#include "sim/tw5864/model/ddr.h"
#include "sim/tw5864/model/ddr_window.h"
#include "sim/tw5864/model/device_events.h"
#include "sim/tw5864/model/diagnostics.h"
#include "sim/tw5864/model/encoder_input_engine.h"
#include "sim/tw5864/model/faults.h"
#include "sim/tw5864/model/gpio_bus.h"
#include "sim/tw5864/h264/h264_engine.h"
#include "sim/tw5864/model/indirect_port.h"
#include "sim/tw5864/model/interrupts.h"
#include "sim/tw5864/model/microcontroller.h"
#include "sim/tw5864/model/preview_engine.h"
#include "sim/tw5864/model/register_file.h"
#include "sim/tw5864/model/serial_controller.h"
#include "sim/tw5864/model/serial_devices.h"
#include "sim/tw5864/h264/slice_data_encoder.h"
#include "sim/tw5864/model/source_bank.h"

namespace sim::tw5864 {

inline constexpr std::uint16_t kVendorId = 0x1797;
inline constexpr std::uint16_t kDeviceId = 0x5864;

class Card final : public PciFunction {
 public:
  // The machine must outlive the card (plugging it into the machine's bus guarantees that).
  explicit Card(Machine& machine, BoardConfig config = {});
  ~Card() override;

  // The bus side.
  std::vector<std::uint64_t> BarSizes() const override { return {reg::kBarSize}; }
  std::uint32_t MmioRead32(int bar, std::uint64_t offset) override;
  void MmioWrite32(int bar, std::uint64_t offset, std::uint32_t value) override;

  const BoardConfig& config() const { return config_; }
  // Lock-free counters, safe to read from a clock wait predicate.
  const CardCounters& counters() const { return counters_; }
  std::uint64_t misprogramming_count() const { return diagnostics_.count(); }

  // Sources and pins.
  void SetSignalPresent(int input, bool present);
  void SetGpioInput(int pin, bool level);
  std::uint8_t GpioOutputs() const;
  void SetSliceEncoder(std::unique_ptr<SliceDataEncoder> encoder);

  // Faults.
  void SetIndirectPortBusy(FaultMode mode);
  void SetSerialDeviceSilent(std::uint8_t write_address, FaultMode mode);
  void SetEngineStall(Engine engine, FaultMode mode);
  void SetSpuriousStatus(std::uint32_t bits, FaultMode mode);
  void SetPreviewOverflow(FaultMode mode);
  // Surprise removal as the card sees it: reads all ones, the line drops, all DMA stops.
  void SetReadsAllOnes(bool gone);
  void SetAudioClockOffsetPpm(int ppm);

  // Observation; each call takes the card's lock (do not call from a clock wait predicate).
  std::vector<RegisterAccess> Accesses() const;
  std::vector<DecodedStep> Steps() const;
  void ClearRecord();
  std::vector<std::string> MisprogrammingMessages() const;
  std::vector<SimTime> BoardResets() const;
  bool WatchdogArmed() const;
  // When the latest watchdog kicks came (at most the last 256).
  std::vector<SimTime> WatchdogKicks() const;
  bool InterruptAsserted() const;
  // The stored word, without the side effects of a bus read and not recorded.
  std::uint32_t PeekRegister(std::uint32_t offset) const;
  std::uint8_t IndirectRegister(std::uint16_t address) const;
  std::uint8_t MicrocontrollerRegister(std::uint8_t reg) const;
  std::uint8_t ExternalDecoderRegister(std::uint8_t reg) const;
  int ExternalDecoderResets() const;
  std::uint8_t EepromByte(std::uint8_t offset) const;
  int EepromLostWrites() const;
  std::uint32_t DdrWord(std::uint64_t address) const;
  std::vector<std::uint32_t> LoadedTable(std::uint32_t select) const;
  std::array<std::uint16_t, 96> QuantisationTable(bool dequantisation) const;
  PictureSize PreviewSize(int input) const;

 private:
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(events_.mutex()); }
  std::uint32_t ReadLocked(std::uint32_t offset);
  void WriteLocked(std::uint32_t offset, std::uint32_t value);
  std::uint32_t OnReadHook(Hook hook, std::uint32_t offset, std::uint32_t stored);
  void OnWriteHook(Hook hook, std::uint32_t offset, std::uint32_t old_value, std::uint32_t value);
  // The one routine that derives the interrupt line: status AND enable, unless the card is gone.
  void UpdateLineLocked();
  void ScheduleField(std::int64_t field);
  void OnField(std::int64_t field, SimTime when);

  BoardConfig config_;
  CardCounters counters_;
  DeviceEvents events_;
  RegisterFile registers_;
  Interrupts interrupts_;
  AccessLog log_;
  Diagnostics diagnostics_;
  Faults faults_;
  SourceBank sources_;
  CardContext context_;
  Eeprom eeprom_;
  std::unique_ptr<ExternalDecoder> decoder_;
  Ddr ddr_;
  DdrWindow window_;
  IndirectPort indirect_;
  SerialController serial_;
  Microcontroller microcontroller_;
  GpioBus gpio_;
  PreviewEngine preview_;
  EncoderInputEngine input_engine_;
  H264Engine h264_;
  AudioEngine audio_;
  std::array<std::uint16_t, 96> quant_forward_{};
  std::array<std::uint16_t, 96> quant_dequant_{};
  bool line_level_ = false;
  Clock::EventId field_event_ = 0;
};

}  // namespace sim::tw5864
