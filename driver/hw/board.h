// Facts about the board that every part of the driver reads: how a setting word marks a value not
// yet applied, which board this is, and which line standard the decoder standard setting names.
#pragma once

#include "driver/core/device.h"

// --- Setting words ---------------------------------------------------------------------------
// A setter marks a new value with the pending bit; SaveSettings stores values without it. Bit 31
// marks a pending value too (the watchdog words use it alone); an applier clears both marks.
constexpr ULONG kSettingPendingBit = 0x08000000;
constexpr ULONG kSettingPendingHighBit = 0x80000000;
constexpr ULONG kSettingPendingMarks = kSettingPendingHighBit | kSettingPendingBit;
constexpr ULONG kSettingValueMask = ~kSettingPendingMarks;
static_assert(kSettingPendingMarks == 0x88000000 && kSettingValueMask == 0x77FFFFFF);

// --- The board ---------------------------------------------------------------------------------
// SubVendorLow of the eight-input board: it carries external decoders and shares one frame buffer
// per input between the two halves of the preview engine.
constexpr UCHAR kEightInputBoard = 0xB8;
// SubVendorHigh of eight-input products: decoders set up from their own list and without picture
// settings; and the product that leaves audio and the preview engine off.
constexpr UCHAR kSubVendorDecoderVariant2 = 2;
constexpr UCHAR kSubVendorWithoutAudioAndPreviewEnable = 0x52;

// A device whose identity is not known yet is not the eight-input board.
inline bool TW5864_IsEightInputBoard(const CDevice* Device) {
  return Device->m_pPciIdentity != nullptr && Device->m_pPciIdentity->SubVendorLow == kEightInputBoard;
}

inline ULONG TW5864_BoardInputs(const CDevice* Device) { return TW5864_IsEightInputBoard(Device) ? 8 : 4; }

// --- Line standards ----------------------------------------------------------------------------
// The decoder standard bits of the 525-line and of the 625-line standards.
constexpr ULONG k525LineStandards = 0xA07;
constexpr ULONG k625LineStandards = 0x1FF5F0;
static_assert(((k525LineStandards | k625LineStandards) & kSettingPendingMarks) == 0,
              "the readings below need no masking of the pending marks");

enum class LineStandard { k525, k625, kNone };

// What the decoders, the preview engine and the preview frame rate are set up for: 525 lines when
// the setting names any 525-line standard, else 625 lines when it names a 625-line one.
constexpr LineStandard TW5864_DecoderLineStandard(ULONG Setting) {
  if (Setting & k525LineStandards) return LineStandard::k525;
  if (Setting & k625LineStandards) return LineStandard::k625;
  return LineStandard::kNone;
}

// What the encoder's input engine and its compressed streams are timed for: 625 lines when the
// setting names any 625-line standard, else 525 lines (also when it names none).
constexpr bool TW5864_EncoderRuns625Lines(ULONG Setting) { return (Setting & k625LineStandards) != 0; }

// The decoder standard setting as a property handler last published it.
inline ULONG TW5864_DecoderStandardSetting(const CDevice* Device) {
  return ReadULongAcquire(&Device->m_nAnalogVideoDecoderStandardProperty) & kSettingValueMask;
}
