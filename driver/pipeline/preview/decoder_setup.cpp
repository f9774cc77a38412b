/*
 * Programs the video decoders at video start. TW5864_ProgramDecoderStandard picks one of two fixed
 * tables by line standard. It sets the standard bit, the window of the 16 engine inputs and the
 * chroma set-up through indirect registers, and on the eight-input board it also writes the
 * external decoders' channel block over the serial bus. TW5864_ProgramDecoderPictureSettings reads
 * each input's proc-amp properties and recentres brightness and hue. It writes them to the four
 * internal decoders, then over the serial bus to the external ones, except on the
 * SubVendorDecoderVariant2 product. The two share only the device and its property words.
 */
#include "driver/pipeline/preview/decoder_setup.h"

#include "driver/hw/register_bits.h"

namespace {

using namespace tw5864;
using namespace tw5864_bits;

constexpr ULONG kInternalDecoders = 4;
constexpr ULONG kExternalDecoderChannels = 4;
constexpr UCHAR kExternalDecoderControl = 0x96;

struct IndirectWrite {
  USHORT Address;
  UCHAR Value;
};

// Per standard: the external decoders' channel block, their 0xF0-0xF5 registers on the
// SubVendorHigh 2 product, the horizontal window of the 16 engine inputs and the chroma set-up.
struct StandardProgramme {
  UCHAR ExternalBlock[16];
  UCHAR ExternalF0[6];
  UCHAR WindowStart;
  UCHAR WindowHalf;
  IndirectWrite Chroma[6];
};

constexpr StandardProgramme k525Lines = {
    {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x02, 0x14, 0xF0, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F},
    {0x83, 0xB5, 0x09, 0x78, 0x85, 0x00},
    60,
    30,
    {{0x01D4, 0xE4}, {0x01D8, 0x22}, {0x01DC, 0x0C}, {0x01E0, 0xD5}, {0x01E4, 0xA6}, {0x01E8, 0x00}}};

constexpr StandardProgramme k625Lines = {
    {0x00, 0x00, 0x64, 0x11, 0x80, 0x80, 0x00, 0x12, 0x18, 0x20, 0x0A, 0xD0, 0x00, 0x00, 0x07, 0x7F},
    {0x83, 0xB5, 0x09, 0x00, 0xA0, 0x00},
    72,
    36,
    {{0x01D4, 0xE4}, {0x01D8, 0x22}, {0x01DC, 0x0C}, {0x01E0, 0x00}, {0x01E4, 0xC8}, {0x01E8, 0x00}}};

void SerialWriteByte(CDevice* d, UCHAR reg, UCHAR value) { TW5864_SerialWrite(d, kDecoderWrite, reg, &value, 1); }

void ProgramExternalDecoderStandard(CDevice* d, const StandardProgramme& programme) {
  // The same 16-byte block goes to each external channel at 0x00, 0x10, 0x20 and 0x30, so all four
  // channels get identical standard settings.
  for (UCHAR block : {0x00, 0x10, 0x20, 0x30}) {
    TW5864_SerialWrite(d, kDecoderWrite, block, programme.ExternalBlock, sizeof programme.ExternalBlock);
  }
  // The six F0-F5 bytes are written only on the SubVendorDecoderVariant2 product.
  if (d->m_pPciIdentity->SubVendorHigh == kSubVendorDecoderVariant2) {
    TW5864_SerialWrite(d, kDecoderWrite, 0xF0, programme.ExternalF0, sizeof programme.ExternalF0);
  }
}

// Settings are bytes; brightness and hue are signed around 128 and wrap.
struct PictureSettings {
  UCHAR Brightness;
  UCHAR Contrast;
  UCHAR Hue;
  UCHAR Saturation;
  UCHAR Sharpness;
};

// Property handlers publish these words with single stores while streams run.
UCHAR SettingByte(const ULONG& setting) { return static_cast<UCHAR>(ReadULongAcquire(&setting)); }

PictureSettings PictureSettingsOf(const CDevice* d, ULONG input) {
  // Subtracting 128 in byte arithmetic wraps: a property of 128 becomes 0, 129 becomes 1 and 127
  // becomes 255. Sharpness keeps its top four bits and sets bit 4, so 0xA0 becomes 0x1A.
  return {static_cast<UCHAR>(SettingByte(d->m_nAnalogVideoProcAmpBrightnessProperty[input]) - 128),
          SettingByte(d->m_nAnalogVideoProcAmpContrastProperty[input]),
          static_cast<UCHAR>(SettingByte(d->m_nAnalogVideoProcAmpHueProperty[input]) - 128),
          SettingByte(d->m_nAnalogVideoProcAmpSaturationProperty[input]),
          static_cast<UCHAR>((SettingByte(d->m_nAnalogVideoProcAmpSharpnessProperty[input]) >> 4) | 0x10)};
}

}  // namespace

void TW5864_ProgramDecoderStandard(CDevice* Device, LineStandard Standard) {
  // kNone leaves every decoder register untouched.
  if (Standard == LineStandard::kNone) return;
  const bool lines525 = Standard == LineStandard::k525;
  const StandardProgramme& programme = lines525 ? k525Lines : k625Lines;
  UCHAR standard = TW5864_ReadIndirect(Device, kIndirectDecoderStandard);
  // Bit 0 of the standard register is cleared for 525 lines and set for 625; its other bits are
  // kept.
  TW5864_WriteIndirect(Device, kIndirectDecoderStandard, static_cast<UCHAR>(lines525 ? standard & ~1u : standard | 1u));
  if (TW5864_IsEightInputBoard(Device)) ProgramExternalDecoderStandard(Device, programme);
  // The window registers of the 16 engine inputs lie 16 apart, so input k's start is at
  // kIndirectWindowStart + 16k.
  for (ULONG k = 0; k < 16; ++k) {
    TW5864_WriteIndirect(Device, kIndirectWindowStart + 16 * k, programme.WindowStart);
    TW5864_WriteIndirect(Device, kIndirectWindowHalf + 16 * k, programme.WindowHalf);
  }
  for (const IndirectWrite& write : programme.Chroma) TW5864_WriteIndirect(Device, write.Address, write.Value);
}

void TW5864_ProgramDecoderPictureSettings(CDevice* Device) {
  // Inputs 0-3 feed the internal decoders, whose register blocks lie kIndirectDecoderBlockStep
  // apart; the U and V saturation registers receive the same value.
  for (ULONG i = 0; i < kInternalDecoders; ++i) {
    const PictureSettings s = PictureSettingsOf(Device, i);
    const ULONG b = kIndirectDecoderBlockStep * i;
    TW5864_WriteIndirect(Device, b + kIndirectHue, s.Hue);
    TW5864_WriteIndirect(Device, b + kIndirectSaturationU, s.Saturation);
    TW5864_WriteIndirect(Device, b + kIndirectSaturationV, s.Saturation);
    TW5864_WriteIndirect(Device, b + kIndirectContrast, s.Contrast);
    TW5864_WriteIndirect(Device, b + kIndirectBrightness, s.Brightness);
    TW5864_WriteIndirect(Device, b + kIndirectSharpness, s.Sharpness);
  }
  SetIndirectBits(Device, kIndirectDecoderEnhance, 2);

  // The four-input board has no external decoders, and the variant-2 product skips their picture
  // settings.
  if (!TW5864_IsEightInputBoard(Device) || Device->m_pPciIdentity->SubVendorHigh == kSubVendorDecoderVariant2) {
    return;
  }
  // External channel i takes the same input-i properties as internal decoder i, written at 16i + 1
  // to 16i + 6 in a different register order.
  for (ULONG i = 0; i < kExternalDecoderChannels; ++i) {
    const PictureSettings s = PictureSettingsOf(Device, i);
    const UCHAR n = static_cast<UCHAR>(16 * i);
    SerialWriteByte(Device, n + 1, s.Brightness);
    SerialWriteByte(Device, n + 2, s.Contrast);
    SerialWriteByte(Device, n + 6, s.Hue);
    SerialWriteByte(Device, n + 4, s.Saturation);
    SerialWriteByte(Device, n + 5, s.Saturation);
    SerialWriteByte(Device, n + 3, s.Sharpness);
  }
  UCHAR control = 0;
  TW5864_SerialRead(Device, kDecoderRead, kExternalDecoderControl, &control, 1);
  // Bits 1 and 2 of register 0x96 are set and its other bits are kept from the read.
  SerialWriteByte(Device, kExternalDecoderControl, static_cast<UCHAR>(control | 6));
}
