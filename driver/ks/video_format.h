// Reading a video format or data range: the header that VIDEOINFOHEADER and VIDEOINFOHEADER2
// share, and the bitmap header, found at the place the specifier gives. Values are copied out, so
// formats of any alignment and any length can be read safely.
#pragma once

#include "platform/ks/ks.h"

enum class VideoSpecifier { kOther, kVideoInfo, kVideoInfo2, kMpeg2Video };
VideoSpecifier VideoSpecifierOf(const GUID& Specifier);

struct VideoFields {
  VideoSpecifier Specifier;
  RECT Source;
  RECT Target;
  LONGLONG AvgTimePerFrame;
  KS_BITMAPINFOHEADER Bitmap;
};

// False when the specifier is not a video one or the format (range) is too short to hold it.
bool ReadFormatVideoFields(const KSDATAFORMAT* Format, VideoFields* Fields);
bool ReadRangeVideoFields(const KSDATARANGE* Range, VideoFields* Fields);

constexpr DWORD MakeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<UCHAR>(a)) | static_cast<DWORD>(static_cast<UCHAR>(b)) << 8 |
         static_cast<DWORD>(static_cast<UCHAR>(c)) << 16 | static_cast<DWORD>(static_cast<UCHAR>(d)) << 24;
}
constexpr DWORD kFourCCH264 = MakeFourCC('H', '2', '6', '4');
constexpr DWORD kFourCCX264 = MakeFourCC('X', '2', '6', '4');
constexpr DWORD kFourCCX265 = MakeFourCC('X', '2', '6', '5');
constexpr DWORD kFourCCHevc = MakeFourCC('H', 'E', 'V', 'C');

// The compressed formats the encoder serves (and their relatives that applications may name).
bool IsH264Family(DWORD FourCC);
// biBitCount, with 24 for an H.264 family format that leaves it 0.
WORD EffectiveBitCount(const KS_BITMAPINFOHEADER& Bitmap);
