#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::tw5864::h264 {

// What the rest of the picture needs to know about each coded macroblock: the coefficient count of
// every 4x4 block (to predict nC for its neighbours and to find the edges the deblocking filter
// must treat as coded) and whether the macroblock was intra coded.
class CodedBlockMap {
 public:
  // Sizes the map and clears every count and intra flag.
  void Allocate(int widthInMbs, int heightInMbs);

  int WidthInMbs() const { return widthInMbs_; }
  int HeightInMbs() const { return heightInMbs_; }

  // Luma 4x4 blocks in picture coordinates (x in 0..4 * widthInMbs - 1).
  uint8_t& LumaCount(int blockX, int blockY) { return luma_[Index(blockX, blockY, 4)]; }
  uint8_t LumaCount(int blockX, int blockY) const { return luma_[Index(blockX, blockY, 4)]; }
  // The counts of four horizontally adjacent blocks from (blockX, blockY) on.
  const uint8_t* LumaCountRow(int blockX, int blockY) const { return &luma_[Index(blockX, blockY, 4)]; }
  // Chroma AC 4x4 blocks of component 0 (Cb) or 1 (Cr), x in 0..2 * widthInMbs - 1.
  uint8_t& ChromaCount(int component, int blockX, int blockY) {
    return chroma_[component][Index(blockX, blockY, 2)];
  }
  uint8_t ChromaCount(int component, int blockX, int blockY) const {
    return chroma_[component][Index(blockX, blockY, 2)];
  }
  bool IsIntra(int mbX, int mbY) const { return intra_[Index(mbX, mbY, 1)] != 0; }
  void SetIntra(int mbX, int mbY, bool intra) { intra_[Index(mbX, mbY, 1)] = intra ? 1 : 0; }

 private:
  size_t Index(int x, int y, int blocksPerMb) const {
    return static_cast<size_t>(y) * static_cast<size_t>(widthInMbs_ * blocksPerMb) + static_cast<size_t>(x);
  }

  int widthInMbs_ = 0;
  int heightInMbs_ = 0;
  std::vector<uint8_t> luma_;
  std::vector<uint8_t> chroma_[2];
  std::vector<uint8_t> intra_;
};

}  // namespace sim::tw5864::h264
