/*
 * Defines the constant table of register rules and answers lookups by offset. Each entry covers
 * first through last in 4-byte steps and carries an access kind, a reset value, read and write
 * hooks and a final flag; the helpers build the common shapes with reset 0. Compile-time checks
 * keep the table sorted and non-overlapping, which lets FindRegister binary-search it, and
 * RegisterName formats the entry it finds.
 */
#include "sim/tw5864/model/register_map.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "sim/tw5864/model/register_offsets.h"

namespace sim::tw5864 {

namespace {

// An omitted or zero last makes a one-word entry.
constexpr RegisterInfo Plain(const char* name, std::uint32_t first, std::uint32_t last = 0) {
  return {name, first, last == 0 ? first : last, Access::kReadWrite, 0, Hook::kNone, Hook::kNone, false};
}
// One word, read-only, with an optional read hook and no write hook.
constexpr RegisterInfo ReadOnly(const char* name, std::uint32_t offset, Hook read_hook = Hook::kNone) {
  return {name, offset, offset, Access::kReadOnly, 0, read_hook, Hook::kNone, false};
}
// Only a write hook is set; the read hook stays kNone.
constexpr RegisterInfo Written(const char* name, std::uint32_t first, std::uint32_t last, Hook write_hook) {
  return {name, first, last, Access::kReadWrite, 0, Hook::kNone, write_hook, false};
}
// The same hook is set for reads and writes and the final flag is true; INDIRECT_DATA uses this
// shape with no hook.
constexpr RegisterInfo Port(const char* name, std::uint32_t offset, Hook hook) {
  return {name, offset, offset, Access::kReadWrite, 0, hook, hook, true};
}

using namespace reg;

// In offset order; FindRegister relies on it.
constexpr std::array kRegisterMap{
    Plain("ENC_BLOCK_CTRL", kEncoderBlockControl),
    Plain("ENC_PROBE_SAVE", 0x0008),
    Written("ENC_START", kEncoderStart, kEncoderStart, Hook::kEncoderStart),
    Plain("ENC_CONSUMED", kEncoderConsumed),
    Plain("ENC_CTRL_14", 0x0014),
    Plain("ENC_QP", 0x0018),
    Written("ENC_RUNNING", kEncoderRunning, kEncoderRunning, Hook::kEncoderRunning),
    Plain("ENC_INPUT", kEncoderInput),
    Plain("DDR_PAGE", kDdrPage),
    ReadOnly("ENC_NEXT_WRITE", kEncoderNextWrite),
    ReadOnly("ENC_NEXT_WRITE_HI", kEncoderNextWriteHigh),
    Plain("ENC_CONSUMED_HI", kEncoderConsumedHigh),
    Plain("ENC_MODE", kEncoderMode),
    Plain("ENC_REFERENCE", kEncoderReference),
    Plain("ENC_LAMBDA", 0x0214),
    Plain("ENC_MACROBLOCKS", kEncoderMacroblocks),
    Plain("ENC_FRAME", kEncoderFrame),
    Plain("ENC_SEARCH", 0x0410),
    Plain("ENC_SEARCH_LAMBDA", 0x0414),
    Written("QUANT_PORT", kQuantPortFirst, kQuantPortLast, Hook::kQuantPort),
    Plain("ENC_QP_OFFSET", kEncoderQpOffset),
    ReadOnly("ENC_LENGTH", kEncoderLength),
    Plain("ENC_TABLE_LOAD", 0x101C),
    Plain("ENC_TABLE", 0x2000, 0x2FFC),
    Written("AUDIO_CTRL", kAudioControl0, kAudioEnable, Hook::kAudioSetup),
    Written("AUDIO_SEQUENCE", kAudioSequence, kAudioSequence, Hook::kAudioSequence),
    Plain("CLOCK_RESET", 0x8000, 0x8008),
    Plain("SERIAL_ENABLE_B", kSerialEnableB),
    Plain("CLOCK_RESET_HI", 0x8010, 0x8028),
    Plain("INT_ROUTING", 0x8808, 0x880C),
    Plain("COMPLETION_ACK", kCompletionAck),
    Plain("INT_ROUTING_20", 0x8820),
    Plain("INPUT_ENGINE_ENABLE", kInputEngineEnable, 0x9004),
    Plain("INPUT_ENGINE_HALF_WIDTH", kInputEngineHalfWidth),
    Plain("INPUT_ENGINE_HOLD", kInputEngineHold),
    Plain("INPUT_ENGINE_STANDARD", kInputEngineStandard, 0x9018),
    Plain("INPUT_ENGINE_SCALE", 0x9020, 0x9024),
    Plain("INPUT_ENGINE_MASK", kInputEngineMaskFirst, 0x917C),
    Plain("INPUT_ENGINE_SLOTS", kInputEngineSlotInputs, 0x920C),
    Port("GPIO", kGpio, Hook::kGpio),
    Plain("DDR_CTRL_A", 0xA000, 0xA01C),
    Plain("DDR_CTRL_B", 0xA800, 0xA81C),
    ReadOnly("CHIP_REVISION", kChipRevision, Hook::kChipRevision),
    Port("INDIRECT_CONTROL", kIndirectControl, Hook::kIndirectControl),
    Port("INDIRECT_DATA", kIndirectData, Hook::kNone),
    ReadOnly("PREVIEW_STATUS", kPreviewStatus, Hook::kPreviewStatus),
    Written("PREVIEW_ENABLE", kPreviewEnable, kPreviewEnable, Hook::kPreviewEnable),
    Plain("PREVIEW_HALF_WIDTH", kPreviewHalfWidth),
    Plain("PREVIEW_CTRL_0C", 0xC00C),
    Plain("PREVIEW_HOLD", kPreviewHold),
    Plain("PREVIEW_STANDARD", kPreviewStandard, kPreviewStandardB),
    Plain("PREVIEW_SCALE", kPreviewScaleLow, kPreviewScaleHigh),
    Plain("PREVIEW_CTRL_28", 0xC028),
    Written("PREVIEW_OVERFLOW_ACK", kPreviewOverflowAck, kPreviewOverflowAck, Hook::kPreviewOverflowAck),
    Plain("PREVIEW_MASK", kPreviewMaskFirst, 0xC17C),
    Plain("PREVIEW_SLOTS", kPreviewSlotInputs, 0xC20C),
    RegisterInfo{"INT_STATUS", kInterruptStatus, kInterruptStatus, Access::kWrite1ToClear, 0,
                 Hook::kInterruptStatus, Hook::kNone, false},
    Plain("INT_ENABLE", kInterruptEnable),
    RegisterInfo{"COMPLETION", kCompletion, kCompletion, Access::kWrite1ToClear, 0, Hook::kNone,
                 Hook::kNone, false},
    ReadOnly("BUFFER_BITS", kBufferBits),
    Port("SERIAL_COMMAND", kSerialCommand, Hook::kSerialCommand),
    Plain("PREVIEW_DMA_ENABLE", kPreviewDmaEnable),
    Plain("PREVIEW_SIZE", kPreviewSize),
    Plain("SERIAL_ENABLE_A", kSerialEnableA),
    Plain("DMA_BASE", kCommonBufferBase, 0x180FC),
    Plain("PREVIEW_BUFFER", kPreviewBufferFirst, 0x1817C),
};

// The register file keeps a rule index per word in one byte.
static_assert(kRegisterMap.size() < 255);
// Each entry must end before the next begins, so an entry added out of offset order or overlapping
// its neighbour fails to compile.
static_assert(std::is_sorted(kRegisterMap.begin(), kRegisterMap.end(),
                             [](const RegisterInfo& a, const RegisterInfo& b) { return a.last < b.first; }));

}  // namespace

// Index i of this span is rule index i + 1 in the register file.
std::span<const RegisterInfo> RegisterMap() { return kRegisterMap; }

const RegisterInfo* FindRegister(std::uint32_t offset) {
  // lower_bound lands on the first entry whose last is not below the offset: for 0xA010 that is
  // DDR_CTRL_A (0xA000-0xA01C), and for 0xA020 it is DDR_CTRL_B, which starts higher.
  auto it = std::lower_bound(kRegisterMap.begin(), kRegisterMap.end(), offset,
                             [](const RegisterInfo& info, std::uint32_t value) { return info.last < value; });
  // Returns null for offsets past the table, in a gap such as 0xA020, or off the 4-byte grid of
  // the range such as 0xA002.
  if (it == kRegisterMap.end() || offset < it->first || (offset - it->first) % 4 != 0) return nullptr;
  return &*it;
}

std::string RegisterName(std::uint32_t offset) {
  char text[64];
  const RegisterInfo* info = FindRegister(offset);
  if (info == nullptr) {
    std::snprintf(text, sizeof text, "0x%04X", offset);
  } else if (info->first == info->last) {
    std::snprintf(text, sizeof text, "%s", info->name);
  } else {
    // Ranges add the word index, so 0xA010 names DDR_CTRL_A[4]; unmapped offsets print as hex
    // padded to four digits.
    std::snprintf(text, sizeof text, "%s[%u]", info->name, (offset - info->first) / 4);
  }
  return text;
}

}  // namespace sim::tw5864
