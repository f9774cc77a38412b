/*
 * Builds the format a video capture pin would accept from a caller's range and one of the pin's
 * ranges. IntersectVideoRanges first rejects ranges whose GUIDs differ, or a pin range shorter
 * than the caller's or than its own range structure. It then compares VIDEOINFOHEADER and
 * VIDEOINFOHEADER2 offers field by field, reports the result size, and writes the format when the
 * buffer holds it. WriteFormat copies the pin range's video header behind a KSDATAFORMAT head and
 * computes the image size. It takes interlace flags, and for MPEG-2 the bit rate, profile and
 * level, from VideoIntersectSettings, which the handler reads from the device.
 */
#include "driver/ks/video_intersection.h"

#include <cstdlib>
#include <cstring>

#include "driver/core/registry_settings.h"
#include "driver/hw/board.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/video_format.h"
#include "driver/ks/video_pin_dispatch.h"

namespace {

constexpr DWORD kInterleavedFlags = 5;
// Every MPEG-2 result carries this bit rate, whatever the pin range held.
constexpr DWORD kMpeg2BitRate = 12000000;

// Also becomes the result's FormatSize. The 0 for kOther is never used, because
// PinRangeHoldsHeader rejects kOther before this is called.
ULONG ResultSize(VideoSpecifier specifier) {
  switch (specifier) {
    case VideoSpecifier::kVideoInfo: return sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    case VideoSpecifier::kVideoInfo2: return sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2);
    case VideoSpecifier::kMpeg2Video: return sizeof(KS_DATAFORMAT_MPEG2VIDEOINFO);
    case VideoSpecifier::kOther: break;
  }
  return 0;
}

// The part of a range before its video header: flags and the stream configuration caps.
struct RangeTraits {
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  DWORD StreamDescriptionFlags;
  DWORD MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
};
// These asserts tie RangeTraits to the bytes between KSDATARANGE and the video header in both
// range types, so one struct read serves either.
static_assert(sizeof(KSDATARANGE) + sizeof(RangeTraits) == offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader));
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == offsetof(KS_DATARANGE_VIDEO2, VideoInfoHeader));

bool ReadTraits(const KSDATARANGE* range, RangeTraits* traits) {
  if (range->FormatSize < sizeof(KSDATARANGE) + sizeof(RangeTraits)) return false;
  std::memcpy(traits, reinterpret_cast<const UCHAR*>(range) + sizeof(KSDATARANGE), sizeof *traits);
  return true;
}

bool SameTypes(const KSDATARANGE& a, const KSDATARANGE& b) {
  return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat && a.Specifier == b.Specifier;
}

// Uncompressed and VIDEOINFOHEADER2 ranges intersect only with an identical offer.
bool SameVideoOffer(const KSDATARANGE* caller, const KSDATARANGE* pin) {
  RangeTraits a, b;
  VideoFields callerFields, pinFields;
  if (!ReadTraits(caller, &a) || !ReadTraits(pin, &b)) return false;
  if (!ReadRangeVideoFields(caller, &callerFields) || !ReadRangeVideoFields(pin, &pinFields)) return false;
  // The caps are compared as raw bytes, so every field of them must match.
  if (std::memcmp(&a.ConfigCaps, &b.ConfigCaps, sizeof a.ConfigCaps) != 0) return false;
  if (a.bFixedSizeSamples != b.bFixedSizeSamples || a.bTemporalCompression != b.bTemporalCompression ||
      a.StreamDescriptionFlags != b.StreamDescriptionFlags || a.MemoryAllocationFlags != b.MemoryAllocationFlags) {
    return false;
  }
  const KS_BITMAPINFOHEADER& x = callerFields.Bitmap;
  const KS_BITMAPINFOHEADER& y = pinFields.Bitmap;
  return x.biWidth == y.biWidth && x.biHeight == y.biHeight && x.biCompression == y.biCompression &&
         x.biBitCount == y.biBitCount && pinFields.AvgTimePerFrame != 0;
}

ULONG ImageSize(const KS_BITMAPINFOHEADER& bitmap) {
  // The height's sign is dropped. For example, 640 by -480 at 12 bits gives 480 * 640 * 12 / 8 =
  // 460800.
  return static_cast<ULONG>(std::abs(bitmap.biHeight)) * static_cast<ULONG>(bitmap.biWidth) * bitmap.biBitCount / 8;
}

// Header of the format, then the pin range's video header with its image size filled in.
template <class Format, class RangeHeader>
void BuildFormat(const KSDATARANGE* pin, RangeHeader header, ULONG size, Format* out) {
  // Zeroing first leaves every byte not copied below at 0.
  std::memset(static_cast<void*>(out), 0, sizeof *out);
  // The head comes from the pin range, whose KSDATARANGE has KSDATAFORMAT's layout. FormatSize and
  // SampleSize are then replaced.
  std::memcpy(&out->DataFormat, pin, sizeof(KSDATAFORMAT));
  out->DataFormat.FormatSize = size;
  ULONG image = ImageSize(header.bmiHeader);
  header.bmiHeader.biSizeImage = image;
  out->DataFormat.SampleSize = image;
  // The header lands right after the KSDATAFORMAT. For MPEG-2 only the KS_VIDEOINFOHEADER2 part
  // arrives here.
  std::memcpy(reinterpret_cast<UCHAR*>(out) + sizeof(KSDATAFORMAT), &header, sizeof header);
}

template <class RangeType, class HeaderType>
HeaderType RangeHeaderOf(const KSDATARANGE* pin) {
  HeaderType header;
  // PinRangeHoldsHeader has already required FormatSize to cover the whole RangeType, so this read
  // stays inside the range.
  std::memcpy(&header, reinterpret_cast<const UCHAR*>(pin) + offsetof(RangeType, VideoInfoHeader), sizeof header);
  return header;
}

bool PinRangeHoldsHeader(const KSDATARANGE* pin, VideoSpecifier specifier) {
  switch (specifier) {
    case VideoSpecifier::kVideoInfo: return pin->FormatSize >= sizeof(KS_DATARANGE_VIDEO);
    case VideoSpecifier::kVideoInfo2: return pin->FormatSize >= sizeof(KS_DATARANGE_VIDEO2);
    case VideoSpecifier::kMpeg2Video: return pin->FormatSize >= sizeof(KS_DATARANGE_MPEG2_VIDEO);
    case VideoSpecifier::kOther: break;
  }
  return false;
}

void WriteFormat(const KSDATARANGE* pin, VideoSpecifier specifier, const VideoIntersectSettings& settings,
                 ULONG size, PVOID data) {
  DWORD interlace = settings.Interleaved ? kInterleavedFlags : 0;
  if (specifier == VideoSpecifier::kVideoInfo) {
    KS_DATAFORMAT_VIDEOINFOHEADER format;
    // The VIDEOINFOHEADER result keeps the range's header unchanged apart from biSizeImage, and it
    // gets no interlace flags.
    BuildFormat(pin, RangeHeaderOf<KS_DATARANGE_VIDEO, KS_VIDEOINFOHEADER>(pin), size, &format);
    std::memcpy(data, &format, sizeof format);
  } else if (specifier == VideoSpecifier::kVideoInfo2) {
    auto header = RangeHeaderOf<KS_DATARANGE_VIDEO2, KS_VIDEOINFOHEADER2>(pin);
    header.dwInterlaceFlags = interlace;
    KS_DATAFORMAT_VIDEOINFOHEADER2 format;
    BuildFormat(pin, header, size, &format);
    std::memcpy(data, &format, sizeof format);
  } else {
    auto info = RangeHeaderOf<KS_DATARANGE_MPEG2_VIDEO, KS_MPEG2VIDEOINFO>(pin);
    info.hdr.dwInterlaceFlags = interlace;
    info.hdr.dwBitRate = kMpeg2BitRate;
    info.dwProfile = Mpeg2ProfileCode(settings.EncoderProfile);
    info.dwLevel = Mpeg2LevelCode(settings.EncoderLevel);
    KS_DATAFORMAT_MPEG2VIDEOINFO format;
    BuildFormat(pin, info.hdr, size, &format);
    // Copies the fields after hdr, from dwStartTimeCode to the struct's end, which carries the
    // profile and level set above into the result.
    std::memcpy(&format.MpegVideoInfo.dwStartTimeCode, &info.dwStartTimeCode,
                sizeof info - offsetof(KS_MPEG2VIDEOINFO, dwStartTimeCode));
    std::memcpy(data, &format, sizeof format);
  }
}

}  // namespace

ULONG Mpeg2ProfileCode(ULONG Profile) {
  // Settings 1 and 2 give 2 and 3; any other value, 0 included, gives 4.
  if (Profile == 1) return 2;
  if (Profile == 2) return 3;
  return 4;
}

ULONG Mpeg2LevelCode(ULONG Level) {
  // Matched on the exact setting value, so 41 gives 12. A value absent from the table, 0 included,
  // also gives 12.
  static const ULONG kLevels[][2] = {{9, 1},   {10, 0},  {11, 2},  {12, 3},  {13, 4},  {20, 5},
                                     {21, 6},  {22, 7},  {30, 8},  {31, 9},  {32, 10}, {40, 11},
                                     {41, 12}, {42, 13}, {50, 14}, {51, 15}, {52, 16}};
  for (const auto& row : kLevels) {
    if (row[0] == Level) return row[1];
  }
  return 12;
}

NTSTATUS IntersectVideoRanges(const KSDATARANGE* CallerRange, const KSDATARANGE* PinRange,
                              const VideoIntersectSettings& Settings, ULONG BufferSize, PVOID Data, PULONG DataSize) {
  // The pin range must be at least as long as the caller's, as well as of the same three GUIDs.
  if (!SameTypes(*CallerRange, *PinRange) || PinRange->FormatSize < CallerRange->FormatSize) return STATUS_NO_MATCH;
  VideoSpecifier specifier = VideoSpecifierOf(PinRange->Specifier);
  if (!PinRangeHoldsHeader(PinRange, specifier)) return STATUS_NO_MATCH;
  // MPEG-2 ranges skip the offer comparison and match on GUIDs and length alone.
  bool comparesOffer = specifier == VideoSpecifier::kVideoInfo || specifier == VideoSpecifier::kVideoInfo2;
  if (comparesOffer && !SameVideoOffer(CallerRange, PinRange)) return STATUS_NO_MATCH;

  ULONG size = ResultSize(specifier);
  *DataSize = size;
  // An empty buffer gets STATUS_BUFFER_OVERFLOW, while a nonempty one smaller than the result gets
  // STATUS_BUFFER_TOO_SMALL.
  if (BufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (BufferSize < size) return STATUS_BUFFER_TOO_SMALL;
  WriteFormat(PinRange, specifier, Settings, size, Data);
  return STATUS_SUCCESS;
}

NTSTATUS VideoCapturePin_IntersectHandler(PVOID Context, PIRP, PKSP_PIN, PKSDATARANGE DataRange,
                                          PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                          PULONG DataSize) {
  CDevice* device = DeviceOfObject(Context);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  // Only stream 0's profile and level entries are read. Each setting is masked with
  // kSettingValueMask, and interleaving is on when its masked value is nonzero.
  VideoIntersectSettings settings{(device->m_nCustomAnalogVideoInterleavedProperty & kSettingValueMask) != 0,
                                  device->m_nCustomEncoderVideoProfileProperty[0] & kSettingValueMask,
                                  device->m_nCustomEncoderVideoLevelProperty[0] & kSettingValueMask};
  return IntersectVideoRanges(DataRange, MatchingDataRange, settings, DataBufferSize, Data, DataSize);
}
