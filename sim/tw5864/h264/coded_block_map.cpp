/*
 * Sizes the per-picture arrays to the macroblock grid: sixteen luma counts, four counts per chroma
 * component and one intra flag per macroblock, all zeroed.
 */
#include "sim/tw5864/h264/coded_block_map.h"

namespace sim::tw5864::h264 {

void CodedBlockMap::Allocate(int widthInMbs, int heightInMbs) {
  widthInMbs_ = widthInMbs;
  heightInMbs_ = heightInMbs;
  const auto mbs = static_cast<size_t>(widthInMbs) * static_cast<size_t>(heightInMbs);
  luma_.assign(mbs * 16, 0);
  chroma_[0].assign(mbs * 4, 0);
  chroma_[1].assign(mbs * 4, 0);
  intra_.assign(mbs, 0);
}

}  // namespace sim::tw5864::h264
