// Simulated seconds per CPU second of the card model with four inputs and every engine on:
// preview of 704 x 480 pictures, encoder input, H.264 with the real slice encoder (a scripted
// driver starts the next picture from the completion interrupt) and audio, on the virtual clock.
// "x_render_only" compares the CPU time of a simulated second with rendering the same preview
// pictures alone, measured between the simulated seconds of the same run: the model's own cost on
// top of the pictures it must produce.

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "sim/machine.h"
#include "sim/tw5864/h264/real_slice_encoder.h"
#include "sim/tw5864/model/card.h"
#include "sim/tw5864/sources/pattern.h"

namespace {

using namespace sim;
using namespace sim::tw5864;

// Processor time of the whole process through std::clock, so work the model does on its other
// threads counts too, while time spent waiting and other processes' work do not.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// A minimal driver: programs the engines and serves the interrupt.
class ScriptedDriver {
 public:
  // Allocates a common block and eight buffers sized for one 704 x 576 I420 picture each, then
  // points 32 words, 0x18080 through 0x180FC in steps of 4, at the common block's physical address
  // truncated to 32 bits.
  ScriptedDriver(Machine& machine, Card& card, bool engines) : machine_(machine), card_(card) {
    common_ = *machine.memory().Allocate(0x100000, 0x100000, 0xFFFFFFFF, 0);
    for (int i = 0; i < 8; ++i) frames_.push_back(*machine.memory().Allocate(704 * 576 * 3 / 2, 0x100000, 0xFFFFFFFF, 0));
    for (std::uint32_t o = 0x18080; o <= 0x180FC; o += 4) W(o, static_cast<std::uint32_t>(common_.physical));
    // Without engines only those address words are written: no engine starts and no interrupt
    // handler is connected, so BM_IdleCardTickOnly times the virtual clock and the idle card
    // alone.
    if (!engines) return;
    // Preview: inputs 0-3 at 704 x 480 on every frame.
    const int slots[16] = {4, 5, 0, 6, 1, 7, 8, 9, 2, 10, 11, 12, 3, 13, 14, 15};
    for (int s = 0; s < 16; ++s) {
      // The slot field is OR'd into the value read back, which keeps earlier slots of the same
      // register. For example, s = 5 writes 7 into bits 4-7 of the register at offset 4.
      W(reg::kPreviewSlotInputs + 4 * (s / 4), R(reg::kPreviewSlotInputs + 4 * (s / 4)) | (slots[s] << (4 * (s % 4))));
      const bool on = slots[s] < 4;
      W(reg::kPreviewMaskFirst + 8 * s, on ? 0xFFFF : 0);
      W(reg::kPreviewMaskFirst + 8 * s + 4, on ? 0x3FFF : 0);
      W(reg::kInputEngineSlotInputs + 4 * (s / 4), R(reg::kInputEngineSlotInputs + 4 * (s / 4)) | (slots[s] << (4 * (s % 4))));
      W(reg::kInputEngineMaskFirst + 8 * s, on ? 0xFFFF : 0);
      W(reg::kInputEngineMaskFirst + 8 * s + 4, on ? 0x3FFF : 0);
    }
    W(reg::kPreviewStandard, 0x3BD);
    // Each input c gets the pair frames_[2c] and frames_[2c + 1], so the four inputs use all eight
    // buffers.
    for (int c = 0; c < 4; ++c) {
      W(reg::kPreviewBufferFirst + 8 * c, static_cast<std::uint32_t>(frames_[2 * c].physical));
      W(reg::kPreviewBufferSecond + 8 * c, static_cast<std::uint32_t>(frames_[2 * c + 1].physical));
    }
    W(reg::kPreviewDmaEnable, 1);
    W(reg::kPreviewEnable, 0xF);
    // Encoder input engine.
    W(reg::kEncoderRunning, 0xFFFF);
    W(reg::kInputEngineEnable, 0xF);
    // Audio.
    for (std::uint32_t k = 0; k < 4; ++k) {
      // Block A of stream k sits at 0xFB000 + 0x200 k and block B at 0xFD000 + 0x200 k. The
      // highest, B of k = 3, ends at 0xFD800, inside the 0x100000-byte common block.
      W(reg::kAudioBlockA + 8 * k, static_cast<std::uint32_t>(common_.physical) + 0xFB000 + 0x200 * k);
      W(reg::kAudioBlockB + 8 * k, static_cast<std::uint32_t>(common_.physical) + 0xFD000 + 0x200 * k);
    }
    W(reg::kAudioControl1, 6);
    W(reg::kAudioControl2, 0x800CFFFF);
    W(reg::kAudioEnable, 0xF);
    // The handler is connected before interrupts are enabled, so no interrupt can be raised while
    // nothing serves it.
    card_.interrupt_line().Connect([this] { return Interrupt(); }, false);
    W(reg::kInterruptEnable, 0xFF77);
  }
  // The handler is disconnected before the card is unplugged and its memory freed, so Interrupt
  // cannot run against an unplugged card or freed buffers.
  ~ScriptedDriver() {
    card_.interrupt_line().Disconnect();
    machine_.pci().Unplug(card_);
    machine_.memory().Free(common_.host);
    for (auto& frame : frames_) machine_.memory().Free(frame.host);
  }

 private:
  std::uint32_t R(std::uint32_t offset) { return card_.MmioRead32(0, offset); }
  void W(std::uint32_t offset, std::uint32_t value) { card_.MmioWrite32(0, offset, value); }

  // Status 0 or all ones is not claimed. While serving, the enable value drops bit 0x40 (0xFF37
  // against 0xFF77) and restores it at the end. Each call handles one source, checked in the order
  // encoder, preview, audio.
  bool Interrupt() {
    const std::uint32_t status = R(reg::kInterruptStatus);
    if (status == 0 || status == 0xFFFFFFFF) return false;
    W(reg::kInterruptEnable, 0xFF37);
    if (status & reg::kStatusEncoder) {
      W(reg::kInterruptStatus, reg::kStatusEncoder);
      W(reg::kCompletionAck, 1);
      R(reg::kEncoderLength);
      encoding_ = false;
    } else if (status & reg::kStatusPreview) {
      W(reg::kInterruptStatus, reg::kStatusPreview);
      // Every set bit i of the low half is acknowledged with bit i in kCompletion and bit i + 5 in
      // kCompletionAck. For example, low = 0x5 gives writes of 1 with 0x20, then 4 with 0x80.
      const std::uint32_t low = R(reg::kCompletion) & 0xFFFF;
      R(reg::kBufferBits);
      for (int i = 0; i < 16; ++i) {
        if (low & (1u << i)) {
          W(reg::kCompletion, 1u << i);
          W(reg::kCompletionAck, 1u << (i + 5));
        }
      }
      W(reg::kInterruptStatus, reg::kStatusPreview);
    } else if (status & reg::kStatusAudio) {
      W(reg::kInterruptStatus, reg::kStatusAudio);
      // Only the lowest set bit of the high half is acknowledged per interrupt. For example, high
      // = 0x6 picks i = 1, which writes 0x20000 to kCompletion and 0x400 to kCompletionAck.
      const std::uint32_t high = R(reg::kCompletion) >> 16;
      R(reg::kBufferBits);
      for (int i = 0; i < 16; ++i) {
        if (high & (1u << i)) {
          W(reg::kCompletion, 1u << (i + 16));
          W(reg::kCompletionAck, 1u << (i + 9));
          break;
        }
      }
    } else {
      W(reg::kInterruptStatus, status);
    }
    // Any served interrupt, not only an encoder completion, starts an encode when none is running,
    // so the first preview interrupt also starts the chain.
    if (!encoding_) StartNextEncode();
    W(reg::kInterruptEnable, 0xFF77);
    return true;
  }

  // Main then secondary stream of the next input with a waiting frame.
  void StartNextEncode() {
    // Both registers hold a two-bit index per input. The main stream skips an input whose consumed
    // index plus one equals its next write index: with c = 3 and next = 0 it is skipped, and with
    // next = 1 slot 0 is encoded.
    const std::uint32_t consumed = R(reg::kEncoderConsumed);
    const std::uint32_t next = R(reg::kEncoderNextWrite);
    for (int i = 0; i < 4; ++i) {
      const int input = (next_input_ + i) % 4;
      const std::uint32_t c = (consumed >> (2 * input)) & 3;
      if (!secondary_ && ((c + 1) & 3) == ((next >> (2 * input)) & 3)) continue;
      // The main stream encodes slot c + 1 (mod 4) and the secondary encodes slot c.
      const std::uint32_t slot = secondary_ ? c : ((c + 1) & 3);
      // gop_ advances only after the secondary stream, so both streams of a picture share one
      // type: counts 0, 30, 60 and so on give IDR.
      const bool idr = gop_[input] % 30 == 0;
      W(reg::kEncoderInput, 0x320 | static_cast<std::uint32_t>(input));
      // 44 x 30 macroblocks are 704 x 480 pixels, and 22 x 15 are 352 x 240.
      W(reg::kEncoderMacroblocks, secondary_ ? ((22 << 8) | 15) : ((44 << 8) | 30));
      W(reg::kEncoderReference, secondary_ ? 0x3002 : 0x1000);
      W(reg::kEncoderFrame, slot << 12);
      W(reg::kEncoderQpOffset, 26 | ((17 | 0x80) << 8));
      W(reg::kEncoderMode, idr ? 8 : 0xAC);
      W(reg::kEncoderStart, 0x8000);
      W(reg::kEncoderStart, 0);
      encoding_ = true;
      // The scan moves to the next input only after its secondary stream, so each input gets main
      // then secondary. When no input has a waiting frame nothing starts and encoding_ stays
      // false, so the next interrupt tries again.
      if (secondary_) {
        ++gop_[input];
        next_input_ = (input + 1) % 4;
      }
      secondary_ = !secondary_;
      return;
    }
  }

  Machine& machine_;
  Card& card_;
  PhysicalMemory::Block common_;
  std::vector<PhysicalMemory::Block> frames_;
  bool encoding_ = false;
  bool secondary_ = false;
  int next_input_ = 0;
  int gop_[4] = {};
};

// Renders the pictures one simulated second of preview must produce, 4 inputs x 30 frames = 120
// test patterns, into one reused buffer, timed on the same process clock.
double RenderOnlySecondsPerSimulatedSecond() {
  // 4 inputs x 30 pictures of 704 x 480.
  std::vector<std::uint8_t> picture(I420FrameSize(704, 480));
  const auto start = CpuSeconds();
  for (int frame = 0; frame < 30; ++frame) {
    for (int input = 0; input < 4; ++input) {
      RenderTestPattern(PatternRequest{input, 704, 480, LineStandard::k525}, static_cast<std::uint32_t>(frame),
                        PackedI420Planes(picture.data(), 704, 480));
      benchmark::DoNotOptimize(picture.data());
    }
  }
  return CpuSeconds() - start;
}

// Each iteration waits for one simulated second and times it. The render-only reference runs after
// the timed part of each iteration, so both see the same load on the machine.
void RunCard(benchmark::State& state, bool engines) {
  Machine machine;
  auto card = std::make_shared<Card>(machine, BoardConfig::FourInput());
  card->SetSliceEncoder(MakeRealSliceEncoder());
  machine.pci().Plug(card);
  machine.clock().Join("benchmark");
  double cpu = 0;
  double render_only = 0;
  std::uint64_t simulated_seconds = 0;
  {
    // Scoped so the driver disconnects, unplugs the card and frees its memory before the clock is
    // left.
    ScriptedDriver driver(machine, *card, engines);
    for (auto _ : state) {
      const double start = CpuSeconds();
      std::unique_lock lock(machine.clock().mutex());
      // The predicate never holds, so the wait ends only at the deadline one simulated second
      // ahead.
      machine.clock().WaitUntil(lock, [] { return false; }, machine.clock().Now() + kTicksPerSecond, "benchmark");
      lock.unlock();
      cpu += CpuSeconds() - start;
      ++simulated_seconds;
      if (engines) render_only += RenderOnlySecondsPerSimulatedSecond();  // the reference, in turn
    }
  }
  machine.clock().Leave();
  // For example, 10 simulated seconds over 2.5 CPU seconds gives 4.
  state.counters["sim_s_per_cpu_s"] = static_cast<double>(simulated_seconds) / cpu;
  if (engines) {
    // For example, 3 CPU seconds against 2 for rendering alone gives 1.5: the model adds half
    // again over its pictures.
    state.counters["x_render_only"] = cpu / render_only;
    state.counters["encodes_per_sim_s"] =
        static_cast<double>(card->counters().encodes_completed.load()) / static_cast<double>(simulated_seconds);
    state.counters["previews_per_sim_s"] =
        static_cast<double>(card->counters().preview_frames[0].load()) / static_cast<double>(simulated_seconds);
  }
}

void BM_FourInputsAllEngines(benchmark::State& state) { RunCard(state, true); }
// Ten iterations are ten simulated seconds.
BENCHMARK(BM_FourInputsAllEngines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_IdleCardTickOnly(benchmark::State& state) { RunCard(state, false); }
BENCHMARK(BM_IdleCardTickOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The interrupt path is register-heavy: one access (a write and a read of a plain register,
// recorded) against a write and a read of a word in memory ("x_memory_word").
void BM_RegisterAccess(benchmark::State& state) {
  Machine machine;
  BoardConfig config;
  config.record_limit = 0;  // the record's growth is not what is measured
  auto card = std::make_shared<Card>(machine, config);
  machine.pci().Plug(card);
  // The reference does 1,000,000 writes and reads with a stride of 8 words; the index wraps every
  // 16384 steps inside the 0x20000-word vector.
  std::vector<std::uint32_t> words(0x20000);
  const auto reference_start = CpuSeconds();
  for (std::uint32_t i = 0; i < 1000000; ++i) {
    benchmark::DoNotOptimize(words[(i * 8) & 0x1FFFF] = i);
    benchmark::DoNotOptimize(words[(i * 8) & 0x1FFFF]);
  }
  const double reference = CpuSeconds() - reference_start;
  std::uint32_t value = 0;
  const auto start = CpuSeconds();
  std::int64_t accesses = 0;
  for (auto _ : state) {
    card->MmioWrite32(0, 0x0200, value);
    // Each write stores the value last read plus one, so no access can be dropped or merged.
    benchmark::DoNotOptimize(value = card->MmioRead32(0, 0x0200) + 1);
    ++accesses;
  }
  const double seconds = CpuSeconds() - start;
  // The register's time per access over the memory word's: for example, 100 ns against 2 ns gives
  // 50.
  state.counters["x_memory_word"] = (seconds / static_cast<double>(accesses)) / (reference / 1e6);
  machine.pci().Unplug(*card);
}
BENCHMARK(BM_RegisterAccess);

}  // namespace

BENCHMARK_MAIN();
