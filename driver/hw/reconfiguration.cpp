/*
 * Pushes pending picture-control and audio-gain values into a running chip.
 * CDevice_ApplyPictureControls stops the service thread and writes every pending control of inputs
 * 0-3 through the indirect port. On boards with external decoders it also writes channels 4-7 over
 * the serial controller, then restarts the thread. Each control is a ULONG: its low byte is the
 * value, and its pending bit decides whether it is written. After a pass, all five controls of a
 * channel have their marks cleared, pending or not.
 */
#include "driver/hw/reconfiguration.h"

#include "driver/hw/board.h"
#include "driver/hw/hw_initialize.h"
#include "driver/hw/register_access.h"
#include "driver/hw/tw5864_registers.h"

using namespace tw5864;

namespace {

constexpr ULONG kInternalInputs = 4;

// One channel's five picture controls, as the registers want them.
struct PictureControls {
  ULONG* hue;
  ULONG* saturation;
  ULONG* contrast;
  ULONG* brightness;
  ULONG* sharpness;
};

PictureControls ControlsOf(CDevice* device, ULONG channel) {
  return {&device->m_nAnalogVideoProcAmpHueProperty[channel], &device->m_nAnalogVideoProcAmpSaturationProperty[channel],
          &device->m_nAnalogVideoProcAmpContrastProperty[channel],
          &device->m_nAnalogVideoProcAmpBrightnessProperty[channel],
          &device->m_nAnalogVideoProcAmpSharpnessProperty[channel]};
}

bool Pending(const ULONG* value) { return (*value & kSettingPendingBit) != 0; }
UCHAR Low(const ULONG* value) { return static_cast<UCHAR>(*value); }

void ClearMarks(const PictureControls& controls) {
  for (ULONG* value : {controls.hue, controls.saturation, controls.contrast, controls.brightness, controls.sharpness}) {
    *value &= ~kSettingPendingMarks;
  }
}

void ApplyToInternalDecoder(CDevice* device, ULONG input) {
  PictureControls c = ControlsOf(device, input);
  ULONG base = kIndirectDecoderBlockStep * input;
  // Hue and brightness are stored offset by 128: a low byte of 128 writes 0, and 0 writes 0x80
  // after the UCHAR wrap.
  if (Pending(c.hue)) TW5864_WriteIndirect(device, base + kIndirectHue, static_cast<UCHAR>(Low(c.hue) - 128));
  if (Pending(c.saturation)) {
    TW5864_WriteIndirect(device, base + kIndirectSaturationU, Low(c.saturation));
    TW5864_WriteIndirect(device, base + kIndirectSaturationV, Low(c.saturation));
  }
  if (Pending(c.contrast)) TW5864_WriteIndirect(device, base + kIndirectContrast, Low(c.contrast));
  if (Pending(c.brightness)) TW5864_WriteIndirect(device, base + kIndirectBrightness, static_cast<UCHAR>(Low(c.brightness) - 128));
  // Sharpness keeps its top four bits plus 16: 0xFF gives 15 + 16 = 0x1F, and 0x00 gives 0x10.
  if (Pending(c.sharpness)) TW5864_WriteIndirect(device, base + kIndirectSharpness, static_cast<UCHAR>((Low(c.sharpness) >> 4) + 16));
  ClearMarks(c);
}

void WriteDecoder(CDevice* device, UCHAR reg, UCHAR value) { TW5864_SerialWrite(device, kDecoderWrite, reg, &value, 1); }

// Channels 4-7 of the eight-input board live on its external decoders.
void ApplyToExternalDecoder(CDevice* device, ULONG input) {
  PictureControls c = ControlsOf(device, kInternalInputs + input);
  // Each input has a 16-register block on the decoder, so input 2 writes registers 0x21 to 0x26.
  auto base = static_cast<UCHAR>(16 * input);
  if (Pending(c.brightness)) WriteDecoder(device, base + 1, static_cast<UCHAR>(Low(c.brightness) - 128));
  if (Pending(c.contrast)) WriteDecoder(device, base + 2, Low(c.contrast));
  if (Pending(c.hue)) WriteDecoder(device, base + 6, static_cast<UCHAR>(Low(c.hue) - 128));
  if (Pending(c.saturation)) {
    WriteDecoder(device, base + 4, Low(c.saturation));
    WriteDecoder(device, base + 5, Low(c.saturation));
  }
  // OR with 0x10 equals adding 16 here, since the shifted byte never exceeds 15.
  if (Pending(c.sharpness)) WriteDecoder(device, base + 3, static_cast<UCHAR>((Low(c.sharpness) >> 4) | 0x10));
  ClearMarks(c);
}

// The eight-input board with the variant-2 sub-vendor is left out, so its channels 4-7 get no
// picture-control writes here.
bool HasExternalDecoders(const CDevice* device) {
  return TW5864_IsEightInputBoard(device) && device->m_pPciIdentity->SubVendorHigh != kSubVendorDecoderVariant2;
}

}  // namespace

NTSTATUS CDevice_ApplyPictureControls(CDevice* Device) {
  CDevice_StopServiceThread(Device);
  for (ULONG input = 0; input < kInternalInputs; ++input) ApplyToInternalDecoder(Device, input);
  if (HasExternalDecoders(Device)) {
    for (ULONG input = 0; input < kInternalInputs; ++input) ApplyToExternalDecoder(Device, input);
  }
  CDevice_StartServiceThread(Device);
  return STATUS_SUCCESS;
}

NTSTATUS CDevice_SetAudioGain(CDevice* Device, ULONG Value) {
  CDevice_StopServiceThread(Device);
  TW5864_ProgramAudioGain(Device, Value);
  CDevice_StartServiceThread(Device);
  return STATUS_SUCCESS;
}

void TW5864_ProgramAudioGain(CDevice* Device, ULONG Value) {
  constexpr ULONG kGainRegisters[2] = {kIndirectAudioGainLow, kIndirectAudioGainHigh};
  ULONG gain = (Value >> 4) & 0xF;
  ULONG input = (Value >> 8) & 0xF;
  // A low half of 0xFF00 or more writes gain * 17 to both registers, putting the same nibble in
  // each half: gain 3 gives 0x33. Otherwise inputs 0-3 each own one nibble, and inputs 4-15 write
  // nothing.
  if ((Value & 0xFFFF) >= 0xFF00) {
    for (ULONG reg : kGainRegisters) TW5864_WriteIndirect(Device, reg, static_cast<UCHAR>(gain * 17));
  } else if (input < 4) {
    // Value 0x0250 (input 2, gain 5) picks the high register with shift 0 and replaces only its
    // low nibble with 5, by read-modify-write.
    ULONG reg = kGainRegisters[input / 2];
    ULONG shift = 4 * (input % 2);
    UCHAR value = TW5864_ReadIndirect(Device, reg);
    value = static_cast<UCHAR>((value & ~(0xF << shift)) | (gain << shift));
    TW5864_WriteIndirect(Device, reg, value);
  }
}
