#pragma once

// The register map of the card, declared once: each register (or run of registers) with its
// access rule, reset value and the hooks that give it a behaviour. The table drives the model
// and its reset tests; every offset it does not name is plain storage that reads back the value
// written last, because the driver read-modify-writes many registers the model gives no meaning.

#include <cstdint>
#include <span>
#include <string>

namespace sim::tw5864 {

enum class Access : std::uint8_t {
  kReadWrite,
  kReadOnly,        // writes are ignored and counted as misprogramming
  kWrite1ToClear,   // writing a 1 clears the bit
};

// Behaviour attached to a register; the card dispatches on it.
enum class Hook : std::uint8_t {
  kNone,
  kChipRevision,
  kInterruptStatus,    // read: stored bits plus the summary bits of the completion register
  kIndirectControl,    // read: busy bit settles; write: starts an indirect access
  kSerialCommand,      // read: done bit settles; write: starts a serial transfer
  kGpio,               // read: bus and input levels; write: two-wire bus and reset line
  kPreviewStatus,      // read: follows the enable register after a few reads
  kPreviewEnable,
  kEncoderStart,
  kEncoderRunning,
  kAudioSetup,         // enable mask and the controls that stop the DMA
  kAudioSequence,
  kQuantPort,
  kPreviewOverflowAck,
};

struct RegisterInfo {
  const char* name;
  std::uint32_t first;  // offset of the first register of the run
  std::uint32_t last;   // offset of the last one (step 4)
  Access access;
  std::uint32_t reset;
  Hook read_hook;
  Hook write_hook;
  // Part of a port protocol (indirect, serial, GPIO bus): the component that runs the protocol
  // writes the decoded step, the raw accesses stay out of the decoded view.
  bool protocol;
};

// Every register with a rule, in offset order. Offsets below the DDR window only; the window
// (0x80000-0xFFFFF) is memory and its views, see ddr.h.
std::span<const RegisterInfo> RegisterMap();

// The entry covering `offset`, or nullptr for plain storage.
const RegisterInfo* FindRegister(std::uint32_t offset);

// A name for logs and decoded views: the table's name with the index within its run
// ("PREVIEW_MASK[5]"), or the hexadecimal offset for plain storage ("0x0C2C").
std::string RegisterName(std::uint32_t offset);

}  // namespace sim::tw5864
