#include "sim/tw5864/h264/slice_encoder.h"

#include <atomic>
#include <cstring>

#include "sim/tw5864/h264/deblock.h"
#include "sim/tw5864/h264/intra_decision.h"
#include "sim/tw5864/h264/macroblock_residual.h"
#include "sim/tw5864/h264/macroblock_sad.h"
#include "sim/tw5864/h264/macroblock_writer.h"
#include "sim/tw5864/h264/transform_quant.h"
#include "sim/tw5864/h264/zero_residual.h"

namespace sim::tw5864::h264 {
namespace {

constexpr int kMaxDimension = 2048;
// A P macroblock is only tried as intra when zero-motion prediction misses by this much (an
// average of 6 per luma sample), and taken only when intra prediction is clearly better (under
// half the SAD, plus a margin): intra macroblocks get the strong deblocking filter on their edges,
// which smears sharp detail near macroblock boundaries, so they are kept for real scene changes.
constexpr int32_t kIntraCheckSad = 16 * 16 * 6;
constexpr int32_t kIntraPreferenceMargin = 16 * 16 * 2;

// Names every coded picture, for ReferenceState::picture_.
std::uint64_t NextPictureId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool IsValidPicture(const Picture& p) {
  const bool sizeOk = p.width > 0 && p.height > 0 && p.width % 16 == 0 && p.height % 16 == 0 &&
                      p.width <= kMaxDimension && p.height <= kMaxDimension;
  const bool planesOk = p.y != nullptr && p.u != nullptr && p.v != nullptr;
  const bool stridesOk = p.strideY >= p.width && p.strideU >= p.width / 2 && p.strideV >= p.width / 2;
  return sizeOk && planesOk && stridesOk;
}

EncodeStatus Validate(const Picture& source, const EncodeParams& params, const ReferenceState& ref) {
  if (!IsValidPicture(source)) {
    return EncodeStatus::kInvalidPicture;
  }
  if (params.qp < 0 || params.qp > 51) {
    return EncodeStatus::kInvalidQp;
  }
  if (params.type == SliceType::kP) {
    if (!ref.HasReference()) {
      return EncodeStatus::kNoReference;
    }
    const Picture reference = ref.Reconstructed();
    if (reference.width != source.width || reference.height != source.height) {
      return EncodeStatus::kReferenceMismatch;
    }
  }
  return EncodeStatus::kOk;
}

}  // namespace

const char* ToString(EncodeStatus status) {
  switch (status) {
    case EncodeStatus::kOk:
      return "ok";
    case EncodeStatus::kInvalidPicture:
      return "picture size must be a multiple of 16 up to 2048, with every plane and stride given";
    case EncodeStatus::kInvalidQp:
      return "QP must be 0..51";
    case EncodeStatus::kNoReference:
      return "a P picture needs a previous picture to predict from";
    case EncodeStatus::kReferenceMismatch:
      return "a P picture must have the size of its reference";
  }
  return "unknown encode status";
}

// One slice of one picture: walks the macroblocks in raster order, codes each, then deblocks the
// reconstruction and makes it the reference.
class SliceEncoder {
 public:
  SliceEncoder(const Picture& source, const EncodeParams& params, const ReferenceState& reference,
               ReferenceState& into, BitWriter& out)
      : source_(source),
        params_(params),
        referenceState_(reference),
        reference_(reference.reference_),
        into_(into),
        out_(out),
        isP_(params.type == SliceType::kP),
        lumaIntra_(params.tables, params.qp, true),
        lumaInter_(params.tables, params.qp, false),
        chromaIntra_(params.tables, ChromaQp(params.qp), true),
        chromaInter_(params.tables, ChromaQp(params.qp), false),
        lumaIntraPairs_(lumaIntra_),
        lumaInterPairs_(lumaInter_),
        chromaIntraPairs_(chromaIntra_),
        chromaInterPairs_(chromaInter_),
        zeroResidual_(lumaInter_, chromaInter_) {}

  EncodeResult Run() {
    const size_t startBits = out_.BitCount();
    const int widthInMbs = source_.width / 16;
    const int heightInMbs = source_.height / 16;
    const std::uint64_t predictedFrom = isP_ ? referenceState_.picture_ : 0;
    // Read before anything is written: `into_` may be the reference itself.
    intoHoldsPredecessor_ = isP_ && &into_ != &referenceState_ && into_.picture_ != 0 &&
                            into_.picture_ == referenceState_.predictedFrom_ &&
                            into_.reference_.Width() == source_.width && into_.reference_.Height() == source_.height;
    into_.reference_.Allocate(source_.width, source_.height);
    into_.blocks_.Allocate(widthInMbs, heightInMbs);
    into_.rowSads_.resize(static_cast<size_t>(widthInMbs));
    into_.unchanged_.assign(static_cast<size_t>(widthInMbs) * static_cast<size_t>(heightInMbs), 0);
    for (int mbY = 0; mbY < heightInMbs; ++mbY) {
      if (isP_) {
        ComputeRowSads(mbY);
        CopyReferenceRow(mbY);
      }
      for (int mbX = 0; mbX < widthInMbs; ++mbX) {
        currentMb_ = static_cast<size_t>(mbY) * static_cast<size_t>(widthInMbs) + static_cast<size_t>(mbX);
        if (isP_) {
          EncodePMacroblock(mbX, mbY);
        } else {
          EncodeIntraMacroblock(mbX, mbY);
        }
      }
    }
    if (skipRun_ > 0) {
      out_.PutUe(skipRun_);
    }
    out_.PutTrailingBits();

    DeblockPicture(into_.reference_, into_.blocks_, params_.qp);
    KeepUnchangedWhereNoEdgeIsFiltered();
    into_.hasReference_ = true;
    into_.predictedFrom_ = predictedFrom;
    into_.picture_ = NextPictureId();
    result_.bits = out_.BitCount() - startBits;
    return result_;
  }

 private:
  struct MacroblockPlanes {
    PlaneBlock source[3];
    MutablePlaneBlock reconstruction[3];
  };

  MacroblockPlanes PlanesAt(int mbX, int mbY) {
    FrameBuffer& current = into_.reference_;
    const int chromaStride = current.ChromaWidth();
    MacroblockPlanes planes{};
    planes.source[0] = {source_.y + mbY * 16 * source_.strideY + mbX * 16, source_.strideY};
    planes.source[1] = {source_.u + mbY * 8 * source_.strideU + mbX * 8, source_.strideU};
    planes.source[2] = {source_.v + mbY * 8 * source_.strideV + mbX * 8, source_.strideV};
    planes.reconstruction[0] = {current.Y() + mbY * 16 * current.Width() + mbX * 16, current.Width()};
    planes.reconstruction[1] = {current.U() + mbY * 8 * chromaStride + mbX * 8, chromaStride};
    planes.reconstruction[2] = {current.V() + mbY * 8 * chromaStride + mbX * 8, chromaStride};
    return planes;
  }

  // Every macroblock of the row against its zero-motion prediction, before any of them is coded
  // over the reference (each one writes only its own position there).
  void ComputeRowSads(int mbY) {
    const FrameBuffer& reference = reference_;
    const int chromaStride = reference.ChromaWidth();
    const MacroblockSamples source{{source_.y + mbY * 16 * source_.strideY, source_.u + mbY * 8 * source_.strideU,
                                    source_.v + mbY * 8 * source_.strideV},
                                   {source_.strideY, source_.strideU, source_.strideV}};
    const MacroblockSamples prediction{{reference.Y() + mbY * 16 * reference.Width(),
                                        reference.U() + mbY * 8 * chromaStride, reference.V() + mbY * 8 * chromaStride},
                                       {reference.Width(), chromaStride, chromaStride}};
    ComputeMacroblockRowSads(source, prediction, source_.width / 16, into_.rowSads_.data());
  }

  // Coding into another picture than the reference: the row's prediction is copied there first,
  // a few long copies, so a skipped macroblock (most of them) needs no work of its own and a coded
  // one writes over its prediction as in place. Where the buffer already holds the picture the
  // reference was predicted from, only the macroblocks that changed since are copied.
  void CopyReferenceRow(int mbY) {
    FrameBuffer& current = into_.reference_;
    if (&current == &reference_) return;
    const int widthInMbs = source_.width / 16;
    if (!intoHoldsPredecessor_) {
      CopyMacroblocks(mbY, 0, widthInMbs);
      return;
    }
    const std::uint8_t* unchanged = &referenceState_.unchanged_[static_cast<size_t>(mbY) * static_cast<size_t>(widthInMbs)];
    for (int mbX = 0; mbX < widthInMbs;) {
      if (unchanged[mbX] != 0) {
        ++mbX;
        continue;
      }
      const int first = mbX;
      while (mbX < widthInMbs && unchanged[mbX] == 0) ++mbX;
      CopyMacroblocks(mbY, first, mbX);
    }
  }

  // Macroblocks first..end - 1 of row mbY from the reference into the picture being coded.
  void CopyMacroblocks(int mbY, int first, int end) {
    FrameBuffer& current = into_.reference_;
    const auto copyRows = [](uint8_t* to, const uint8_t* from, ptrdiff_t stride, int rows, size_t bytes) {
      if (bytes == static_cast<size_t>(stride)) {
        std::memcpy(to, from, bytes * static_cast<size_t>(rows));
        return;
      }
      for (int row = 0; row < rows; ++row) std::memcpy(to + row * stride, from + row * stride, bytes);
    };
    const ptrdiff_t lumaStride = current.Width();
    const ptrdiff_t chromaStride = current.ChromaWidth();
    const ptrdiff_t luma = mbY * 16 * lumaStride + first * 16;
    const ptrdiff_t chroma = mbY * 8 * chromaStride + first * 8;
    const auto columns = static_cast<size_t>(end - first);
    copyRows(current.Y() + luma, reference_.Y() + luma, lumaStride, 16, 16 * columns);
    copyRows(current.U() + chroma, reference_.U() + chroma, chromaStride, 8, 8 * columns);
    copyRows(current.V() + chroma, reference_.V() + chroma, chromaStride, 8, 8 * columns);
  }

  // A skipped macroblock keeps its reference's samples unless deblocking reached it: an edge is
  // filtered only beside a macroblock that was not skipped, and it moves at most three samples on
  // either side, so only the edges with the four neighbours count.
  void KeepUnchangedWhereNoEdgeIsFiltered() {
    const int widthInMbs = source_.width / 16;
    const int heightInMbs = source_.height / 16;
    std::vector<uint8_t>& marks = into_.unchanged_;  // kSkippedMark where RecordSkip() set it
    const auto coded = [&marks](size_t mb) { return (marks[mb] & kSkippedMark) == 0; };
    for (int mbY = 0; mbY < heightInMbs; ++mbY) {
      for (int mbX = 0; mbX < widthInMbs; ++mbX) {
        const size_t mb = static_cast<size_t>(mbY) * static_cast<size_t>(widthInMbs) + static_cast<size_t>(mbX);
        if (coded(mb)) continue;
        if ((mbX > 0 && coded(mb - 1)) || (mbX + 1 < widthInMbs && coded(mb + 1)) ||
            (mbY > 0 && coded(mb - static_cast<size_t>(widthInMbs))) ||
            (mbY + 1 < heightInMbs && coded(mb + static_cast<size_t>(widthInMbs)))) {
          marks[mb] |= kBesideCodedMark;
        }
      }
    }
    for (uint8_t& mark : marks) mark = mark == kSkippedMark ? 1 : 0;
  }

  void FlushSkipRun() {
    if (isP_) {
      out_.PutUe(skipRun_);
      skipRun_ = 0;
    }
  }

  void EncodeIntraMacroblock(int mbX, int mbY) {
    IntraNeighbours<16> lumaNeighbours;
    lumaNeighbours.Gather(into_.reference_.Y(), into_.reference_.Width(), mbX * 16, mbY * 16);
    const MacroblockPlanes planes = PlanesAt(mbX, mbY);
    LumaIntraChoice luma;
    ChooseLumaIntraMode(lumaNeighbours, planes.source[0], luma);
    EncodeIntraMacroblock(mbX, mbY, planes, luma);
  }

  void EncodeIntraMacroblock(int mbX, int mbY, const MacroblockPlanes& planes, const LumaIntraChoice& luma) {
    MacroblockLevels levels;
    CodeIntra16x16Luma(planes.source[0], {luma.prediction, 16}, planes.reconstruction[0], lumaIntraPairs_, levels);

    IntraNeighbours<8> chromaNeighbours[2];
    const int chromaStride = into_.reference_.ChromaWidth();
    chromaNeighbours[0].Gather(into_.reference_.U(), chromaStride, mbX * 8, mbY * 8);
    chromaNeighbours[1].Gather(into_.reference_.V(), chromaStride, mbX * 8, mbY * 8);
    const PlaneBlock chromaSource[2] = {planes.source[1], planes.source[2]};
    ChromaIntraChoice chroma;
    ChooseChromaIntraMode(chromaNeighbours, chromaSource, chroma);
    for (int component = 0; component < 2; ++component) {
      CodeChroma(component, chromaSource[component], {chroma.prediction[component], 8},
                 planes.reconstruction[1 + component], chromaIntraPairs_, levels);
    }
    FinishChromaPattern(levels);

    FlushSkipRun();
    RecordCounts(into_.blocks_, mbX, mbY, &levels, true);
    WriteIntra16x16Macroblock(out_, into_.blocks_, mbX, mbY, isP_, luma.mode, chroma.mode, levels);
    ++result_.intraMacroblocks;
  }

  void EncodePMacroblock(int mbX, int mbY) {
    const MacroblockSads& sads = into_.rowSads_[static_cast<size_t>(mbX)];
    // Most of a still picture codes to nothing: found here without the residual coder's work,
    // mostly from the sums alone.
    const bool intraCheck = params_.intraInPSlices && sads.luma > kIntraCheckSad;
    if (!intraCheck && zeroResidual_.SumsShowZero(sads)) {
      SkipMacroblock();
      return;
    }

    const MacroblockPlanes planes = PlanesAt(mbX, mbY);
    const FrameBuffer& reference = reference_;
    const int chromaStride = reference.ChromaWidth();
    const PlaneBlock prediction[3] = {
        {reference.Y() + mbY * 16 * reference.Width() + mbX * 16, reference.Width()},
        {reference.U() + mbY * 8 * chromaStride + mbX * 8, chromaStride},
        {reference.V() + mbY * 8 * chromaStride + mbX * 8, chromaStride},
    };

    const MacroblockSamples sourceSamples{
        {planes.source[0].samples, planes.source[1].samples, planes.source[2].samples},
        {planes.source[0].stride, planes.source[1].stride, planes.source[2].stride}};
    const MacroblockSamples predictionSamples{{prediction[0].samples, prediction[1].samples, prediction[2].samples},
                                              {prediction[0].stride, prediction[1].stride, prediction[2].stride}};
    if (!intraCheck && zeroResidual_.QuantisesToZero(sourceSamples, predictionSamples, sads)) {
      SkipMacroblock();
      return;
    }

    if (intraCheck) {
      IntraNeighbours<16> lumaNeighbours;
      lumaNeighbours.Gather(into_.reference_.Y(), into_.reference_.Width(), mbX * 16, mbY * 16);
      LumaIntraChoice luma;
      ChooseLumaIntraMode(lumaNeighbours, planes.source[0], luma);
      if (2 * luma.sad + kIntraPreferenceMargin < sads.luma) {
        EncodeIntraMacroblock(mbX, mbY, planes, luma);
        return;
      }
    }

    MacroblockLevels levels;
    CodeInterLuma(planes.source[0], prediction[0], planes.reconstruction[0], lumaInterPairs_, sads, levels);
    for (int component = 0; component < 2; ++component) {
      CodeChroma(component, planes.source[1 + component], prediction[1 + component],
                 planes.reconstruction[1 + component], chromaInterPairs_, levels);
    }
    FinishChromaPattern(levels);

    if (levels.codedBlockPatternLuma == 0 && levels.codedBlockPatternChroma == 0) {
      // P_Skip: its predicted motion vector is (0, 0) because every motion vector in the picture
      // is, so the decoder reconstructs exactly the prediction copied above.
      RecordSkip();
      return;
    }
    FlushSkipRun();
    RecordCounts(into_.blocks_, mbX, mbY, &levels, false);
    WriteInterMacroblock(out_, into_.blocks_, mbX, mbY, levels);
    ++result_.interMacroblocks;
  }

  // The row copy already put the prediction in the reconstruction.
  void SkipMacroblock() { RecordSkip(); }

  // The block map starts every picture cleared, which is what a skipped macroblock records.
  void RecordSkip() {
    ++skipRun_;
    ++result_.skippedMacroblocks;
    into_.unchanged_[currentMb_] = kSkippedMark;
  }

  // While a picture is coded, ReferenceState::unchanged_ holds these marks per macroblock.
  static constexpr uint8_t kSkippedMark = 1;
  static constexpr uint8_t kBesideCodedMark = 2;

  const Picture& source_;
  const EncodeParams& params_;
  const ReferenceState& referenceState_;
  // Predicted from (P slices); it may be the picture being coded, as each macroblock reads only
  // its own position before it writes it.
  const FrameBuffer& reference_;
  ReferenceState& into_;
  BitWriter& out_;
  const bool isP_;
  const Quantizer lumaIntra_;
  const Quantizer lumaInter_;
  const Quantizer chromaIntra_;
  const Quantizer chromaInter_;
  const PairQuantizer lumaIntraPairs_;
  const PairQuantizer lumaInterPairs_;
  const PairQuantizer chromaIntraPairs_;
  const PairQuantizer chromaInterPairs_;
  const ZeroResidualTest zeroResidual_;
  uint32_t skipRun_ = 0;
  size_t currentMb_ = 0;
  bool intoHoldsPredecessor_ = false;
  EncodeResult result_;
};

EncodeResult EncodeSliceData(const Picture& source, const EncodeParams& params, const ReferenceState& reference,
                             ReferenceState& reconstruction, BitWriter& out) {
  const EncodeStatus status = Validate(source, params, reference);
  if (status != EncodeStatus::kOk) {
    EncodeResult result;
    result.status = status;
    return result;
  }
  return SliceEncoder(source, params, reference, reconstruction, out).Run();
}

EncodeResult EncodeSliceData(const Picture& source, const EncodeParams& params, ReferenceState& ref,
                             BitWriter& out) {
  return EncodeSliceData(source, params, ref, ref, out);
}

}  // namespace sim::tw5864::h264
