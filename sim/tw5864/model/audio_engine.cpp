/*
 * Runs the audio block stream as clock events on a schedule anchored at the last start or clock
 * change. Start sets the anchor, and each block event schedules the next at anchor plus (blocks +
 * 1) periods, so the timing comes from the anchor and the count rather than from the previous
 * event. sequence_ goes up on every start, stop and clock change and is captured by each scheduled
 * event, so an event made stale by one of these returns at once. Each live block renders, scales
 * and copies one block per enabled input, then signals completion.
 */
#include "sim/tw5864/model/audio_engine.h"

#include <algorithm>

#include "sim/tw5864/model/video_timing.h"
#include "sim/tw5864/sources/tone.h"

namespace sim::tw5864 {

namespace {

// Scales each sample by gain / unity with integer division, then saturates to 16 bits. Example: at
// twice unity, 20000 becomes 40000, which is clamped to 32767.
void ApplyGain(int gain, std::int16_t* samples, int count) {
  if (gain == reg::kAudioGainUnity) return;
  for (int i = 0; i < count; ++i) {
    const int scaled = samples[i] * gain / reg::kAudioGainUnity;
    samples[i] = static_cast<std::int16_t>(std::clamp(scaled, -32768, 32767));
  }
}

}  // namespace

// The low byte of the enable register has one bit per input; both control words must also be
// nonzero for the engine to run.
bool AudioEngine::ShouldRun() const {
  const RegisterFile& registers = context_.registers;
  return (registers.Get(reg::kAudioEnable) & 0xFF) != 0 && registers.Get(reg::kAudioControl1) != 0 &&
         registers.Get(reg::kAudioControl2) != 0;
}

// Acts only on a change of the run condition. A start anchors at the current time, so the first
// block comes one period after the write.
void AudioEngine::OnSetupWritten() {
  const bool run = ShouldRun();
  if (run == running_) return;
  if (run) {
    Start(context_.Now());
  } else {
    running_ = false;
    ++sequence_;
    context_.events.Cancel(event_);
  }
}

// Only the rising edge of the restart bit counts, and only while running; a set bit written again,
// or a restart while stopped, has no effect.
void AudioEngine::OnSequenceWritten(std::uint32_t old_value, std::uint32_t value) {
  const bool restart = (value & reg::kAudioRestartBit) != 0 && (old_value & reg::kAudioRestartBit) == 0;
  if (restart && running_) Start(context_.Now());
}

// The offset is stored even while stopped, so the next Start uses the new rate.
void AudioEngine::SetClockOffset(int ppm) {
  const int old_ppm = context_.faults.audio_clock_ppm;
  context_.faults.audio_clock_ppm = ppm;
  if (!running_) return;
  // The block in progress started on the old clock; the new rate applies from its start.
  anchor_ += AudioBlockPeriod(old_ppm).TimeOf(blocks_since_anchor_);
  blocks_since_anchor_ = 0;
  ++sequence_;
  context_.events.Cancel(event_);
  ScheduleNext();
}

void AudioEngine::Start(SimTime anchor) {
  running_ = true;
  ++sequence_;
  anchor_ = anchor;
  blocks_since_anchor_ = 0;
  // A start always begins with block A, which is what the restart bit relies on.
  next_is_a_ = true;
  context_.events.Cancel(event_);
  ScheduleNext();
}

void AudioEngine::ScheduleNext() {
  const SimTime when = anchor_ + AudioBlockPeriod(context_.faults.audio_clock_ppm).TimeOf(blocks_since_anchor_ + 1);
  // The lambda captures the current sequence; OnBlock compares it with sequence_ to discard events
  // made stale by a stop, restart or clock change.
  event_ = context_.events.Schedule(when, [this, sequence = sequence_](SimTime at) { OnBlock(at, sequence); });
}

void AudioEngine::OnBlock(SimTime, std::uint64_t sequence) {
  if (sequence != sequence_) return;  // stopped or restarted after the clock took this event
  event_ = 0;
  // The next block is scheduled before the stall and removal checks, so a skipped block keeps the
  // stream on its period.
  ++blocks_since_anchor_;
  ScheduleNext();
  // A skipped block does not alternate A/B and does not advance any input's tone.
  if (context_.gone() || context_.faults.engine_stall[static_cast<int>(Engine::kAudio)].Fire()) return;
  const std::uint32_t enabled = context_.registers.Get(reg::kAudioEnable) & 0xFF;
  const bool block_a = next_is_a_;
  next_is_a_ = !next_is_a_;
  block_.resize(kAudioBlockBytes);
  std::int16_t samples[kAudioSamplesPerBlock];
  for (int input = 0; input < kInputs; ++input) {
    if (((enabled >> input) & 1) == 0) continue;
    // Each input keeps its own sample count, so its tone continues across blocks and restarts.
    FillTone(input, samples_taken_[input], samples, kAudioSamplesPerBlock);
    samples_taken_[input] += kAudioSamplesPerBlock;
    ApplyGain(gains_.AudioGain(input), samples, kAudioSamplesPerBlock);
    for (int i = 0; i < kAudioBlockBytes / 2; ++i) {
      // Samples are written little-endian; byte pairs past the sample count repeat the last
      // sample.
      const auto sample = static_cast<std::uint16_t>(samples[i < kAudioSamplesPerBlock ? i : kAudioSamplesPerBlock - 1]);
      block_[2 * i] = static_cast<std::uint8_t>(sample);
      block_[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    // The block-address registers of consecutive inputs are 8 bytes apart, A and B each with their
    // own base.
    const std::uint32_t address = context_.registers.Get((block_a ? reg::kAudioBlockA : reg::kAudioBlockB) + 8 * input);
    // A failed DMA skips only this input's completion; its samples are already consumed.
    if (!context_.Dma(address, block_.data(), block_.size(), "audio")) continue;
    context_.interrupts.CompleteAudio(input, block_a);
    context_.counters.audio_blocks[input].fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace sim::tw5864
