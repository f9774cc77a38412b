#include "sim/tw5864/h264/slice_data_encoder.h"

namespace sim::tw5864 {

namespace {

// mb_type of I_16x16 with DC prediction (mode 2), no chroma and no luma AC coefficients.
constexpr std::uint32_t kIntra16x16DcNoResidual = 3;
constexpr std::uint32_t kChromaPredictionDc = 0;

class PlaceholderSliceEncoder final : public SliceDataEncoder {
 public:
  bool NeedsPicture() const override { return false; }

  bool Encode(const SliceJob& job, const SlicePicture&, BitSink& out) override {
    const std::uint32_t macroblocks = static_cast<std::uint32_t>(job.width_mbs * job.height_mbs);
    if (macroblocks == 0) return false;
    if (job.idr) {
      for (std::uint32_t i = 0; i < macroblocks; ++i) {
        out.PutUe(kIntra16x16DcNoResidual);
        out.PutUe(kChromaPredictionDc);
        out.PutSe(0);       // mb_qp_delta
        out.PutBits(1, 1);  // coeff_token of the empty luma DC block (nC 0): TotalCoeff 0
      }
    } else {
      out.PutUe(macroblocks);  // mb_skip_run over the whole picture
    }
    out.PutTrailingBits();
    return true;
  }
};

}  // namespace

std::unique_ptr<SliceDataEncoder> MakePlaceholderSliceEncoder() {
  return std::make_unique<PlaceholderSliceEncoder>();
}

}  // namespace sim::tw5864
