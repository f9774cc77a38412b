// Video capture pin SetDataFormat: the format check and framing of a stopped pin, and the
// stride-only change of a streaming one.
#include "driver/hw/board.h"
#include "driver/ks/dispatch_context.h"
#include "driver/ks/pin_setup.h"
#include "driver/ks/video_format.h"
#include "driver/ks/video_pin_dispatch.h"

namespace {

constexpr ULONG kDefaultPreviewFrames = 10;
constexpr ULONG kDefaultEncoderFrames = 16;

bool SameRect(const RECT& rect, LONG right, LONG bottom) {
  return rect.left == 0 && rect.top == 0 && rect.right == right && rect.bottom == bottom;
}

// A streaming pin may only take a wider buffer for the same picture: the new width becomes the
// stride when both rectangles still frame the current picture.
void ApplyDynamicChange(VideoPinContext* context, const VideoFields& format) {
  if (format.Bitmap.biWidth >= context->Width && SameRect(format.Source, context->Width, context->Height) &&
      SameRect(format.Target, context->Width, context->Height)) {
    context->Stride = format.Bitmap.biWidth;
  }
  if (format.Bitmap.biHeight < 0) context->TopDown = TRUE;
  MarkStreamRestart(&context->Stream);
}

bool SameTypes(const KSDATAFORMAT& format, const KSDATARANGE& range) {
  return format.MajorFormat == range.MajorFormat && format.SubFormat == range.SubFormat &&
         format.Specifier == range.Specifier;
}

// The slowest rate the frame-rate settings express is one frame per 1000 s; a longer (or a
// negative) frame duration is no rate the pin can stream, and would carry the presentation times
// past their range.
constexpr LONGLONG kLongestFrameDuration = 10'000'000'000LL;

bool FormatFitsRange(const KSDATAFORMAT& format, const KSDATARANGE& range, VideoFields* fields) {
  VideoFields wanted;
  if (!SameTypes(format, range) || !ReadFormatVideoFields(&format, fields) || !ReadRangeVideoFields(&range, &wanted)) {
    return false;
  }
  const KS_BITMAPINFOHEADER& a = fields->Bitmap;
  const KS_BITMAPINFOHEADER& b = wanted.Bitmap;
  if (a.biWidth != b.biWidth || a.biHeight != b.biHeight || a.biCompression != b.biCompression) return false;
  // The bit count chooses the stream (12: pictures, 24: an encoder stream), so it must be the
  // range's: an 'H264' format of 12 bits would take the preview slot and deliver raw pictures.
  if (EffectiveBitCount(a) != EffectiveBitCount(b)) return false;
  bool checksImageSize = fields->Specifier != VideoSpecifier::kMpeg2Video;
  if (checksImageSize && a.biSizeImage != b.biSizeImage) return false;
  if (fields->AvgTimePerFrame < 0 || fields->AvgTimePerFrame > kLongestFrameDuration) return false;
  return wanted.AvgTimePerFrame != 0;
}

ULONG SettingOr(ULONG setting, ULONG fallback) {
  ULONG value = setting & kSettingValueMask;
  return value != 0 ? value : fallback;
}

}  // namespace

NTSTATUS VideoCapturePin_SetDataFormat(PKSPIN Pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* DataRange,
                                       const KSATTRIBUTE_LIST*) {
  CDevice* device = DeviceOfObject(Pin);
  if (device == nullptr) return STATUS_DEVICE_NOT_CONNECTED;
  bool created = PinHasOwnContext(Pin);

  if (Pin->DeviceState != KSSTATE_STOP) {
    VideoFields format;
    if (created && ReadFormatVideoFields(Pin->ConnectionFormat, &format)) {
      ApplyDynamicChange(VideoPinContextOf(Pin), format);
    }
    return STATUS_INVALID_DEVICE_STATE;
  }

  VideoFields format;
  if (!FormatFitsRange(*Pin->ConnectionFormat, *DataRange, &format)) return STATUS_NO_MATCH;
  ULONG frames = SettingOr(device->m_nCustomAnalogVideoQueueBufferSizeProperty, kDefaultPreviewFrames);
  ULONG frameSize = format.Bitmap.biSizeImage;
  if (format.Bitmap.biCompression != 0 && EffectiveBitCount(format.Bitmap) == 24) {
    ULONG rows = static_cast<ULONG>(format.Bitmap.biHeight < 0 ? -format.Bitmap.biHeight : format.Bitmap.biHeight);
    frameSize = static_cast<ULONG>(format.Bitmap.biWidth) * rows * 3 / 2;
    frames = SettingOr(device->m_nCustomEncoderVideoQueueBufferSizeProperty, kDefaultEncoderFrames);
  }
  NTSTATUS status = InstallPinFraming(Pin, frames, frameSize);
  if (NT_SUCCESS(status) && created) MarkStreamRestart(&VideoPinContextOf(Pin)->Stream);
  return status;
}
