/*
 * Encodes a synthetic video into one Annex B stream, picture by picture. A single ReferenceState
 * carries across pictures, so each P picture predicts from the previous reconstruction. For each
 * picture it writes the headers, encodes the slice data, appends the slice NAL, and records the
 * packed source, reconstruction and result.
 */
#include "tests/sim/h264/sequence_encoder.h"

#include "tests/sim/h264/test_headers.h"

namespace sim::tw5864::h264::testing {

EncodedSequence EncodeSequence(SyntheticVideo& video, int pictures, int gopLength, int qp) {
  EncodedSequence sequence;
  ReferenceState reference;
  BitWriter slice;
  for (int index = 0; index < pictures; ++index) {
    const Picture source = video.Render(index);
    PictureHeader header;
    header.width = video.Width();
    header.height = video.Height();
    // For example, gopLength 3 gives frame numbers 0, 1, 2, 0, so pictures 0 and 3 are IDR.
    header.frameNumber = index % gopLength;
    header.idr = header.frameNumber == 0;
    header.idrQp = qp;
    header.qp = qp;
    WriteTestHeaders(header, sequence.annexB, slice);

    EncodeParams params;
    params.type = header.idr ? SliceType::kIdr : SliceType::kP;
    params.qp = qp;
    // The status is not checked here. Callers inspect results themselves.
    sequence.results.push_back(EncodeSliceData(source, params, reference, slice));
    AppendSliceNal(slice, sequence.annexB);

    sequence.sources.push_back(PackI420(source));
    sequence.reconstructions.push_back(PackI420(reference.Reconstructed()));
  }
  return sequence;
}

}  // namespace sim::tw5864::h264::testing
