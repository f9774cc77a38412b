// Video and audio formats, data ranges and the video stream header extension, with their Windows
// x64 layouts.
#pragma once

#include "platform/ks/ks_structs.h"
#include "platform/ks/windef_rect.h"

using REFERENCE_TIME = LONGLONG;


// Five DWORD, four LONG and two WORD fields add up to exactly 40 bytes with no padding.
struct KS_BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
using PKS_BITMAPINFOHEADER = KS_BITMAPINFOHEADER*;

// The two 16-byte RECTs and two DWORDs end at offset 40, so AvgTimePerFrame needs no padding and
// bmiHeader starts at 48, giving 88.
struct KS_VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  KS_BITMAPINFOHEADER bmiHeader;
};
using PKS_VIDEOINFOHEADER = KS_VIDEOINFOHEADER*;

// Six DWORDs (24 bytes) sit between AvgTimePerFrame and bmiHeader, so bmiHeader moves to offset 72
// and the size is 112.
struct KS_VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  KS_BITMAPINFOHEADER bmiHeader;
};
using PKS_VIDEOINFOHEADER2 = KS_VIDEOINFOHEADER2*;

// The 112-byte header plus five DWORDs reach 132. bSequenceHeader is declared with one element, so
// sizeof counts only its first 4 bytes, giving 136.
struct KS_MPEG2VIDEOINFO {
  KS_VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD bSequenceHeader[1];
};

// Each of the three format structs is its video header plus 64 bytes, so the asserts below fix
// KSDATAFORMAT at 64 bytes: 152 - 88, 176 - 112 and 200 - 136.
struct KS_DATAFORMAT_VIDEOINFOHEADER {
  KSDATAFORMAT DataFormat;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};
struct KS_DATAFORMAT_VIDEOINFOHEADER2 {
  KSDATAFORMAT DataFormat;
  KS_VIDEOINFOHEADER2 VideoInfoHeader2;
};
struct KS_DATAFORMAT_MPEG2VIDEOINFO {
  KSDATAFORMAT DataFormat;
  KS_MPEG2VIDEOINFO MpegVideoInfo;
};

// The fields up to ShrinkTapsY end at offset 100. Four bytes of padding put MinFrameInterval at
// 104, and the two LONGLONGs and two LONGs then bring the size to 128.
struct KS_VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};

// 296 = 64 + four 4-byte fields + 128 of ConfigCaps + 88 of VideoInfoHeader, which also fixes
// KSDATARANGE at 64 bytes.
struct KS_DATARANGE_VIDEO {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  DWORD StreamDescriptionFlags;
  DWORD MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VIDEOINFOHEADER VideoInfoHeader;
};
using PKS_DATARANGE_VIDEO = KS_DATARANGE_VIDEO*;

// Has the same leading fields as KS_DATARANGE_VIDEO, so in all three video range types the
// trailing header starts at offset 208; only its type differs.
struct KS_DATARANGE_VIDEO2 {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  DWORD StreamDescriptionFlags;
  DWORD MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_VIDEOINFOHEADER2 VideoInfoHeader;
};

struct KS_DATARANGE_MPEG2_VIDEO {
  KSDATARANGE DataRange;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  DWORD StreamDescriptionFlags;
  DWORD MemoryAllocationFlags;
  KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
  KS_MPEG2VIDEOINFO VideoInfoHeader;
};

// Audio: WAVEFORMATEX is byte-packed, so a format of header and wave format is 82 bytes.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  // Every field already sits on its natural alignment. Without the packing, only tail padding from
  // 18 to 20 bytes would be added for the DWORD fields.
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
using PWAVEFORMATEX = WAVEFORMATEX*;
// wFormatTag value for plain PCM audio.
constexpr WORD WAVE_FORMAT_PCM = 1;

// Declared outside the packing, so its sizeof may carry tail padding after WaveFormatEx. For that
// reason kWaveFormatExFormatSize adds the two member sizes instead of using sizeof of this struct.
struct KSDATAFORMAT_WAVEFORMATEX {
  KSDATAFORMAT DataFormat;
  WAVEFORMATEX WaveFormatEx;
};
// What an audio intersection returns: the format header and the wave format, unpadded.
constexpr ULONG kWaveFormatExFormatSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);

// Five ULONGs add 20 bytes to the 64-byte range, 84 in all. The assert at 88 shows 4 bytes of tail
// padding.
struct KSDATARANGE_AUDIO {
  KSDATARANGE DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
};
using PKSDATARANGE_AUDIO = KSDATARANGE_AUDIO*;

// The extension of a video stream header.
struct KS_FRAME_INFO {
  // ExtendedHeaderSize and dwFrameFlags, two LONGLONGs, two HANDLEs, the RECT, the lSurfacePitch
  // union and Reserved2 take 64 bytes. The last union adds 8 for 72, with no padding.
  ULONG ExtendedHeaderSize;
  DWORD dwFrameFlags;
  LONGLONG PictureNumber;
  LONGLONG DropCount;
  HANDLE hDirectDraw;
  HANDLE hSurfaceHandle;
  RECT DirectDrawRect;
  union {
    LONG lSurfacePitch;
    DWORD Reserved1;
  };
  DWORD Reserved2;
  union {
    struct {
      DWORD Reserved3;
      DWORD Reserved4;
    };
    ULONGLONG FrameCompletionNumber;
  };
};
using PKS_FRAME_INFO = KS_FRAME_INFO*;

// The header a video pin asks for: the stream header followed by its frame information.
struct KS_VIDEO_STREAM_HEADER {
  // The 128-byte assert below fixes KSSTREAM_HEADER at 56 bytes, so FrameInfo starts right after
  // it at offset 56.
  KSSTREAM_HEADER StreamHeader;
  KS_FRAME_INFO FrameInfo;
};

// FRAME and I_FRAME are 0, so a bit AND cannot test for them. They mean the field bits (0x1, 0x2)
// or the picture-type bits (0x10, 0x20) are clear.
constexpr DWORD KS_VIDEO_FLAG_FRAME = 0x0000;
constexpr DWORD KS_VIDEO_FLAG_FIELD1 = 0x0001;
constexpr DWORD KS_VIDEO_FLAG_FIELD2 = 0x0002;
constexpr DWORD KS_VIDEO_FLAG_FIELD1FIRST = 0x0004;
constexpr DWORD KS_VIDEO_FLAG_WEAVE = 0x0008;
constexpr DWORD KS_VIDEO_FLAG_I_FRAME = 0x0000;
constexpr DWORD KS_VIDEO_FLAG_P_FRAME = 0x0010;
constexpr DWORD KS_VIDEO_FLAG_B_FRAME = 0x0020;
constexpr DWORD KS_VIDEO_FLAG_REPEAT_FIELD = 0x0040;

// One bit per standard: NTSC in the low nibble, PAL from 0x10 to 0x800, SECAM from 0x1000 to
// 0x80000 and PAL_N_COMBO at 0x100000. A ULONG such as ConfigCaps.VideoStandard can hold several
// ORed together.
enum KS_AnalogVideoStandard : ULONG {
  KS_AnalogVideo_None = 0x00000000,
  KS_AnalogVideo_NTSC_M = 0x00000001,
  KS_AnalogVideo_NTSC_M_J = 0x00000002,
  KS_AnalogVideo_NTSC_433 = 0x00000004,
  KS_AnalogVideo_PAL_B = 0x00000010,
  KS_AnalogVideo_PAL_D = 0x00000020,
  KS_AnalogVideo_PAL_G = 0x00000040,
  KS_AnalogVideo_PAL_H = 0x00000080,
  KS_AnalogVideo_PAL_I = 0x00000100,
  KS_AnalogVideo_PAL_M = 0x00000200,
  KS_AnalogVideo_PAL_N = 0x00000400,
  KS_AnalogVideo_PAL_60 = 0x00000800,
  KS_AnalogVideo_SECAM_B = 0x00001000,
  KS_AnalogVideo_SECAM_D = 0x00002000,
  KS_AnalogVideo_SECAM_G = 0x00004000,
  KS_AnalogVideo_SECAM_H = 0x00008000,
  KS_AnalogVideo_SECAM_K = 0x00010000,
  KS_AnalogVideo_SECAM_K1 = 0x00020000,
  KS_AnalogVideo_SECAM_L = 0x00040000,
  KS_AnalogVideo_SECAM_L1 = 0x00080000,
  KS_AnalogVideo_PAL_N_COMBO = 0x00100000,
};

// Compile-time checks of the x64 sizes worked out above, so a changed field or packing stops the
// build instead of shifting the layouts that minidriver tables are built against.
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);
static_assert(sizeof(KS_VIDEOINFOHEADER2) == 112);
static_assert(sizeof(KS_MPEG2VIDEOINFO) == 136);
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2) == 176);
static_assert(sizeof(KS_DATAFORMAT_MPEG2VIDEOINFO) == 200);
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(kWaveFormatExFormatSize == 82);
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);
static_assert(sizeof(KS_FRAME_INFO) == 72);
static_assert(sizeof(KS_VIDEO_STREAM_HEADER) == 128);
