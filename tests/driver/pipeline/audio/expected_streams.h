// What the audio path should deliver, worked out from the model's tone: the chip's block b of an
// input carries tone samples 249 b to 249 b + 248.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/wdm.h"
#include "sim/tw5864/sources/tone.h"

namespace audio_testing {

// The stream made of these chip blocks, each contributing the bytes given (496 drops the last
// sample, 500 repeats it), at 8 kHz or doubled to 16 kHz by taking each sample and then the mean of
// it and the next one of its block.
inline std::vector<SHORT> ExpectedStream(ULONG input, const std::vector<ULONGLONG>& blocks,
                                         const std::vector<ULONG>& blockBytes, ULONG rate) {
  std::vector<SHORT> stream;
  for (size_t i = 0; i < blocks.size() && i < blockBytes.size(); ++i) {
    std::vector<SHORT> block;
    for (ULONG k = 0; k < blockBytes[i] / 2; ++k) {
      block.push_back(sim::tw5864::ToneSample(static_cast<int>(input), 249 * blocks[i] + std::min<ULONG>(k, 248)));
    }
    for (size_t k = 0; k < block.size(); ++k) {
      stream.push_back(block[k]);
      if (rate == 16000) {
        const int next = k + 1 < block.size() ? block[k + 1] : block[k];
        stream.push_back(static_cast<SHORT>((block[k] + next) >> 1));
      }
    }
  }
  return stream;
}

// Blocks first, first + 1, ... count - 1 more.
inline std::vector<ULONGLONG> BlockRun(ULONGLONG first, size_t count) {
  std::vector<ULONGLONG> blocks(count);
  for (size_t i = 0; i < count; ++i) blocks[i] = first + i;
  return blocks;
}

// Delivered is what the stream starts with (the rest still waits for a packet).
inline ::testing::AssertionResult StartsWith(const std::vector<SHORT>& expected, const std::vector<SHORT>& delivered) {
  if (delivered.size() > expected.size()) {
    return ::testing::AssertionFailure() << delivered.size() << " samples delivered, only " << expected.size()
                                         << " expected";
  }
  auto mismatch = std::mismatch(delivered.begin(), delivered.end(), expected.begin());
  if (mismatch.first == delivered.end()) return ::testing::AssertionSuccess();
  const size_t at = static_cast<size_t>(mismatch.first - delivered.begin());
  return ::testing::AssertionFailure() << "sample " << at << " is " << *mismatch.first << ", expected "
                                       << *mismatch.second;
}

}  // namespace audio_testing
