/*
 * Defines the data ranges the capture pins offer. Video ranges are built by MakeVideoRange from a
 * subtype and picture figures, while audio ranges are fixed 16-bit PCM tables handed out as
 * pointer lists. AudioCaptureRanges picks which audio list the audio capture pin gets and how many
 * of its entries it offers.
 */
#include "driver/ks/capture_ranges.h"

namespace {

// Packs the first character into the lowest byte. For example, 'Y','V','1','2' gives 0x32315659.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<UCHAR>(a)) | static_cast<DWORD>(static_cast<UCHAR>(b)) << 8 |
         static_cast<DWORD>(static_cast<UCHAR>(c)) << 16 | static_cast<DWORD>(static_cast<UCHAR>(d)) << 24;
}

// Minimum and maximum are equal for both bits and frequency, so each range stands for exactly one
// format. The channel count must match exactly when a format is checked against it.
KSDATARANGE_AUDIO MakeAudioRange(ULONG channels, ULONG frequency) {
  KSDATARANGE_AUDIO range{};
  range.DataRange = {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                     KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
  range.MaximumChannels = channels;
  range.MinimumBitsPerSample = range.MaximumBitsPerSample = 16;
  range.MinimumSampleFrequency = range.MaximumSampleFrequency = frequency;
  return range;
}

// The mono list offers 16000 Hz before 8000 Hz.
KSDATARANGE_AUDIO g_MonoRanges[] = {MakeAudioRange(1, 16000), MakeAudioRange(1, 8000)};
// The first two entries are both 48000 Hz: directSoundPatch 2 offers only the first, while 3
// offers all four.
KSDATARANGE_AUDIO g_StereoRanges[] = {MakeAudioRange(2, 48000), MakeAudioRange(2, 48000), MakeAudioRange(2, 44100),
                                      MakeAudioRange(2, 32000)};
// 64 is the size of a bare KSDATARANGE (four ULONGs and three GUIDs), with no format-specific
// fields after it.
KSDATARANGE g_AnalogAudioRange = {64, 0, 0, 0, KSDATAFORMAT_TYPE_ANALOGAUDIO, KSDATAFORMAT_SUBTYPE_NONE,
                                  KSDATAFORMAT_SPECIFIER_NONE};

const PKSDATARANGE g_MonoRangePointers[] = {&g_MonoRanges[0].DataRange, &g_MonoRanges[1].DataRange};
const PKSDATARANGE g_StereoRangePointers[] = {&g_StereoRanges[0].DataRange, &g_StereoRanges[1].DataRange,
                                              &g_StereoRanges[2].DataRange, &g_StereoRanges[3].DataRange};
const PKSDATARANGE g_AnalogAudioRangePointers[] = {&g_AnalogAudioRange};

}  // namespace

const VideoSubtype kYv12 = {MEDIASUBTYPE_YV12, FourCC('Y', 'V', '1', '2'), 12};
const VideoSubtype kH264 = {MEDIASUBTYPE_H264, FourCC('H', '2', '6', '4'), 24};
const VideoSubtype kX264 = {KsGuid(0x34363258, 0x0000, 0x0010, 0x8000, 0x00AA00389B71), FourCC('X', '2', '6', '4'), 24};

// sampleSize becomes both the range's SampleSize and biSizeImage. The cropping and output sizes
// are all set to width x height with granularity 1, so each range describes one fixed picture
// size. bitCount is taken from the subtype: 12 for YV12 and 24 for the two H264 subtypes.
KS_DATARANGE_VIDEO MakeVideoRange(const VideoSubtype& subtype, LONG width, LONG height, ULONG standards,
                                  LONGLONG minFrameInterval, LONGLONG maxFrameInterval, LONGLONG avgTimePerFrame,
                                  LONG minBitsPerSecond, LONG maxBitsPerSecond, DWORD bitRate, ULONG sampleSize) {
  KS_DATARANGE_VIDEO range{};
  range.DataRange = {sizeof(KS_DATARANGE_VIDEO), 0, sampleSize, 0, KSDATAFORMAT_TYPE_VIDEO, subtype.subtype,
                     KSDATAFORMAT_SPECIFIER_VIDEOINFO};
  range.bFixedSizeSamples = TRUE;
  KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
  caps.VideoStandard = standards;
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {width, height};
  caps.MinOutputSize = caps.MaxOutputSize = {width, height};
  caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
  caps.OutputGranularityX = caps.OutputGranularityY = 1;
  caps.StretchTapsX = caps.StretchTapsY = caps.ShrinkTapsX = caps.ShrinkTapsY = 1;
  caps.MinFrameInterval = minFrameInterval;
  caps.MaxFrameInterval = maxFrameInterval;
  caps.MinBitsPerSecond = minBitsPerSecond;
  caps.MaxBitsPerSecond = maxBitsPerSecond;
  KS_VIDEOINFOHEADER& header = range.VideoInfoHeader;
  header.dwBitRate = bitRate;
  header.AvgTimePerFrame = avgTimePerFrame;
  header.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = subtype.bitCount;
  header.bmiHeader.biCompression = subtype.fourCC;
  header.bmiHeader.biSizeImage = sampleSize;
  return range;
}

// Any value other than 2 or 3, zero included, gives the two mono ranges.
AudioRangeList AudioCaptureRanges(ULONG directSoundPatch) {
  if (directSoundPatch == 2) return {1, g_StereoRangePointers};
  if (directSoundPatch == 3) return {4, g_StereoRangePointers};
  return {2, g_MonoRangePointers};
}

// Returns the whole list without a count; the caller decides how many entries to offer, as the
// virtual pin does with 1.
const PKSDATARANGE* StereoAudioRanges() { return g_StereoRangePointers; }
const PKSDATARANGE* AnalogAudioRanges() { return g_AnalogAudioRangePointers; }
