/*
 * Translates preview sizes into register bits. TW5864_MapPreviewSize decides the size the engine
 * delivers. The three programming functions set per-input scale and size fields by width through
 * masked writes, so the other inputs' bits in a shared register survive. A width that matches none
 * of their cases leaves the registers as they were.
 */
#include "driver/pipeline/preview/preview_sizes.h"

#include "driver/hw/board.h"
#include "driver/hw/register_bits.h"

namespace {

using namespace tw5864;
using namespace tw5864_bits;

bool IsFullWidth(ULONG width) { return width == 720 || width == 704; }
bool IsHalfWidth(ULONG width) { return width == 360 || width == 352; }
bool IsQuarterWidth(ULONG width) { return width == 180 || width == 176; }

}  // namespace

PreviewSize TW5864_MapPreviewSize(ULONG Requested, bool Lines525) {
  ULONG value = Requested & kSettingValueMask;
  // For example, 0x2C01E0 after masking is width 704 and height 480, mapped to 704 x 480 on 525
  // lines and to 704 x 576 on 625.
  ULONG width = value >> 12;
  ULONG height = value & 0xFFF;
  const ULONG frameLines = Lines525 ? 480 : 576;
  const ULONG fieldLines = Lines525 ? 240 : 288;
  if (width == 704) {
    if (height == 480 || height == 576) return {704, frameLines};
    if (height == 240 || height == 288) return {704, fieldLines};
  }
  // Every other width, including 720, and 704 with an unlisted height, becomes 352 at the field
  // height.
  return {352, fieldLines};
}

void TW5864_ProgramPreviewScale(CDevice* Device, ULONG Input, ULONG Width) {
  const ULONG inputBit = 1u << Input;
  const ULONG scaleRegister = Input < 8 ? kPreviewScaleLow : kPreviewScaleHigh;
  // Inputs 0-7 use the low register and 8-15 the high one, two bits each; input 9 uses bits 2-3 of
  // the high register.
  const ULONG scaleShift = 2 * (Input % 8);
  const ULONG scaleMask = 3u << scaleShift;
  if (IsFullWidth(Width)) {
    ClearBits(Device, kPreviewHalfWidth, inputBit);
    ClearBits(Device, scaleRegister, scaleMask);
  } else if (IsHalfWidth(Width)) {
    SetBits(Device, kPreviewHalfWidth, inputBit);
    SetBits(Device, scaleRegister, scaleMask);
  } else if (IsQuarterWidth(Width)) {
    SetBits(Device, kPreviewHalfWidth, inputBit);
    // Quarter width writes 01 into the scale field, where half width sets 11 and full width clears
    // it to 00.
    WriteField(Device, scaleRegister, scaleMask, 1u << scaleShift);
  }
}

void TW5864_ProgramPreviewSizeBits(CDevice* Device, ULONG Input, ULONG Width) {
  const ULONG fieldShift = 2 * Input;
  const ULONG narrowBit = 1u << (Input + 8);
  const ULONG mask = (3u << fieldShift) | narrowBit;
  // Full 720 writes 11 and 704 writes 10 with the narrow bit clear; half width sets only the
  // narrow bit. Input 2 at 352 therefore clears bits 4-5 and sets bit 10.
  if (Width == 720) {
    WriteField(Device, kPreviewSize, mask, 3u << fieldShift);
  } else if (Width == 704) {
    WriteField(Device, kPreviewSize, mask, 2u << fieldShift);
  } else if (IsHalfWidth(Width)) {
    WriteField(Device, kPreviewSize, mask, narrowBit);
  } else if (IsQuarterWidth(Width) || Width == 0) {
    WriteField(Device, kPreviewSize, mask, (1u << fieldShift) | narrowBit);
  }
}

void TW5864_ProgramPreviewGlobalScaler(CDevice* Device, ULONG Width) {
  ULONG value = Read(Device, kPreviewSize);
  if (Width == 704) {
    // For 704, bits 14-15 become 01; for 352, bits 13-15 become 100. Other widths leave the
    // register as read.
    Write(Device, kPreviewSize, (value & ~0xC000u) + 0x4000);
  } else if (Width == 352) {
    Write(Device, kPreviewSize, (value & ~0xE000u) + 0x8000);
  }
}
