/*
 * Maps a format's specifier GUID to one of three video header layouts, then copies the fields
 * those headers share, and the bitmap header, out of a KSDATAFORMAT or KSDATARANGE into a
 * VideoFields. VideoSpecifierOf picks the layout and LayoutOf supplies the offsets: the video
 * header's position in the format and range structures, and the bitmap header's position inside
 * that header. ReadAt checks FormatSize against these offsets before any memcpy. EffectiveBitCount
 * lets an H.264-family bitmap with a zero bit count count as 24 bits.
 */
#include "driver/ks/video_format.h"

#include <cstring>

namespace {

// Where the video header starts in a format and in a range of each specifier, and where its
// bitmap header lies within it.
struct Layout {
  std::size_t formatHeader;
  std::size_t rangeHeader;
  std::size_t bitmap;
};

// Fills all three offsets for each video specifier and returns false for kOther, leaving *layout
// untouched. The MPEG-2 case takes its bitmap offset from KS_VIDEOINFOHEADER2 because
// KS_MPEG2VIDEOINFO begins with that header.
bool LayoutOf(VideoSpecifier specifier, Layout* layout) {
  switch (specifier) {
    case VideoSpecifier::kVideoInfo:
      *layout = {offsetof(KS_DATAFORMAT_VIDEOINFOHEADER, VideoInfoHeader),
                 offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader), offsetof(KS_VIDEOINFOHEADER, bmiHeader)};
      return true;
    case VideoSpecifier::kVideoInfo2:
      *layout = {offsetof(KS_DATAFORMAT_VIDEOINFOHEADER2, VideoInfoHeader2),
                 offsetof(KS_DATARANGE_VIDEO2, VideoInfoHeader), offsetof(KS_VIDEOINFOHEADER2, bmiHeader)};
      return true;
    case VideoSpecifier::kMpeg2Video:
      *layout = {offsetof(KS_DATAFORMAT_MPEG2VIDEOINFO, MpegVideoInfo),
                 offsetof(KS_DATARANGE_MPEG2_VIDEO, VideoInfoHeader), offsetof(KS_VIDEOINFOHEADER2, bmiHeader)};
      return true;
    case VideoSpecifier::kOther:
      break;
  }
  return false;
}

bool ReadAt(const KSDATAFORMAT* block, std::size_t headerOffset, std::size_t bitmapOffset, VideoFields* fields) {
  // Only the bitmap header's end is checked, since rcSource, rcTarget and AvgTimePerFrame all lie
  // before it. For a VIDEOINFOHEADER format, FormatSize must be at least the header offset plus
  // the bmiHeader offset plus sizeof(KS_BITMAPINFOHEADER).
  if (block->FormatSize < headerOffset + bitmapOffset + sizeof(KS_BITMAPINFOHEADER)) return false;
  // A byte pointer plus memcpy reads the fields wherever they fall, with no alignment demand on
  // the block.
  const auto* header = reinterpret_cast<const UCHAR*>(block) + headerOffset;
  // rcSource, rcTarget, dwBitRate, dwBitErrorRate and AvgTimePerFrame sit alike in both headers.
  std::memcpy(&fields->Source, header + offsetof(KS_VIDEOINFOHEADER, rcSource), sizeof(RECT));
  std::memcpy(&fields->Target, header + offsetof(KS_VIDEOINFOHEADER, rcTarget), sizeof(RECT));
  std::memcpy(&fields->AvgTimePerFrame, header + offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame), sizeof(LONGLONG));
  std::memcpy(&fields->Bitmap, header + bitmapOffset, sizeof(KS_BITMAPINFOHEADER));
  return true;
}

}  // namespace

VideoSpecifier VideoSpecifierOf(const GUID& Specifier) {
  if (Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO) return VideoSpecifier::kVideoInfo;
  if (Specifier == KSDATAFORMAT_SPECIFIER_VIDEOINFO2) return VideoSpecifier::kVideoInfo2;
  if (Specifier == FORMAT_MPEG2Video) return VideoSpecifier::kMpeg2Video;
  return VideoSpecifier::kOther;
}

bool ReadFormatVideoFields(const KSDATAFORMAT* Format, VideoFields* Fields) {
  Layout layout;
  Fields->Specifier = VideoSpecifierOf(Format->Specifier);
  return LayoutOf(Fields->Specifier, &layout) && ReadAt(Format, layout.formatHeader, layout.bitmap, Fields);
}

bool ReadRangeVideoFields(const KSDATARANGE* Range, VideoFields* Fields) {
  Layout layout;
  Fields->Specifier = VideoSpecifierOf(Range->Specifier);
  return LayoutOf(Fields->Specifier, &layout) && ReadAt(Range, layout.rangeHeader, layout.bitmap, Fields);
}

bool IsH264Family(DWORD FourCC) {
  return FourCC == kFourCCH264 || FourCC == kFourCCX264 || FourCC == kFourCCX265 || FourCC == kFourCCHevc;
}

WORD EffectiveBitCount(const KS_BITMAPINFOHEADER& Bitmap) {
  // Gives 24 only when the count is 0 and the compression is one of the four FourCCs. For example,
  // 'H264' with 0 bits gives 24, 'H264' with 12 keeps 12, and an uncompressed 0 stays 0.
  if (Bitmap.biBitCount == 0 && IsH264Family(Bitmap.biCompression)) return 24;
  return Bitmap.biBitCount;
}
