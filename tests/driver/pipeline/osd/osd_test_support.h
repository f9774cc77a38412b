// A started card for the on-screen display tests: the driver's device object with its chip
// initialised against the card model, a clock that starts at 2019-07-23 14:05:09 local time, and
// ways to read back what the renderer put into the card's DDR.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/registry_access.h"
#include "driver/hw/hw_initialize.h"
#include "driver/pipeline/osd/osd_fonts.h"
#include "driver/pipeline/osd/osd_line_layout.h"
#include "driver/pipeline/osd_render.h"
#include "platform/kernel/pnp.h"
#include "sim/tw5864/model/card.h"
#include "sim/tw5864/model/osd_overlay.h"
#include "tests/support/card_device_fixture.h"

namespace osd_testing {

// 2019-07-23 12:05:09 UTC in 100 ns units since 1601; the machine's time zone is UTC + 2 hours.
constexpr LONGLONG kBootSystemTime = 132083571090000000LL;
constexpr int kTimeZoneBiasMinutes = 120;

// A line's bitmap as the card holds it: 2R strips of 16K bytes.
using Strips = std::vector<std::vector<std::uint8_t>>;

class OsdCardTest : public testing_support::CardDeviceTest {
 protected:
  sim::MachineConfig MachineConfig() override {
    sim::MachineConfig config;
    config.boot_system_time = kBootSystemTime;
    config.time_zone_bias_minutes = kTimeZoneBiasMinutes;
    return config;
  }

  void SetUp() override {
    CardDeviceTest::SetUp();
    PlugCard(sim::tw5864::BoardConfig::FourInput());
    StartChip();
  }


  // As the encoder scheduler calls it: at DISPATCH_LEVEL.
  ULONG Render(ULONG input) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    const ULONG result = TW5864_RenderOsd(device_, input);
    KeLowerIrql(old);
    return result;
  }

  // As the OSD text properties do: the text, then the update flag.
  void SetLine(ULONG input, ULONG line, const char* text) {
    std::memset(device_->m_szOsdText[input][line], 0, kOsdLineBytes);
    std::strncpy(device_->m_szOsdText[input][line], text, kOsdLineBytes - 1);
    device_->m_nOsdUpdate[input][line] = 1;
  }

  void RunFor(LONGLONG ticks) {
    LARGE_INTEGER interval;
    interval.QuadPart = -ticks;
    KeDelayExecutionThread(KernelMode, FALSE, &interval);
  }

  std::uint64_t MemoryWrites() const { return card_->counters().memory_writes.load(); }

  std::vector<std::uint32_t> Descriptor(ULONG input, ULONG line, ULONG pass) const {
    const ULONG at = kOsdDescriptorArea + 0x800 * pass + 0x80 * input + 12 * line;
    return {card_->DdrWord(at), card_->DdrWord(at + 4), card_->DdrWord(at + 8)};
  }

  // The line's strips, read back through the blocks its descriptor names.
  Strips LineStrips(ULONG input, ULONG line, ULONG pass) const {
    const std::vector<std::uint32_t> words = Descriptor(input, line, pass);
    const auto shown = sim::tw5864::OsdLineDescriptor::Decode(words[0], words[1], words[2]);
    if (!shown.shown) return {};
    Strips strips(2 * static_cast<std::size_t>(shown.strip_pairs), std::vector<std::uint8_t>(16 * shown.blocks));
    for (int pair = 0; pair < shown.strip_pairs; ++pair) {
      for (int block = 0; block < shown.blocks; ++block) {
        const std::uint64_t address = sim::tw5864::OsdBlockAddress(shown.band, shown.pass, pair, block);
        for (int i = 0; i < 32; ++i) {
          const std::uint32_t word = card_->DdrWord(address + (i & ~3));
          strips[2 * pair + i / 16][16 * block + i % 16] = static_cast<std::uint8_t>(word >> (8 * (i & 3)));
        }
      }
    }
    return strips;
  }

  // The text a line shows, recognised cell by cell against the single-byte fonts: 12-byte cells
  // of the large font on the main stream, 6-column cells of the small font on the secondary
  // (column x is strip byte x XOR 2). Unknown cells read as '?'; trailing blanks are dropped.
  std::string ShownText(ULONG input, ULONG line, ULONG pass) const {
    const Strips strips = LineStrips(input, line, pass);
    if (strips.empty()) return "<no line>";
    std::string text;
    const std::size_t width = strips[0].size();
    const std::size_t cell = pass == kOsdPassMain ? 12 : 6;
    for (std::size_t x = 0; x + cell <= width; x += cell) {
      char shown = '?';
      for (UCHAR code = kOsdFirstPrintable; code < 0x7F; ++code) {
        if (CellShows(strips, pass, x, code)) {
          shown = static_cast<char>(code);
          break;
        }
      }
      text += shown;
    }
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  static bool CellShows(const Strips& strips, ULONG pass, std::size_t x, UCHAR code) {
    if (pass == kOsdPassMain) {
      const UCHAR* glyph = TW5864_OsdLargeGlyph(code);
      for (std::size_t s = 0; s < 3; ++s) {
        if (std::memcmp(&strips[s][x], glyph + 12 * s, 12) != 0) return false;
      }
      return true;
    }
    const UCHAR* glyph = TW5864_OsdSmallGlyph(code);
    for (std::size_t s = 0; s < 2; ++s) {
      for (std::size_t c = 0; c < 6; ++c) {
        if (strips[s][(x + c) ^ 2] != glyph[8 * s + (c ^ 2)]) return false;
      }
    }
    return true;
  }
};

}  // namespace osd_testing
