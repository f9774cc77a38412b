/*
 * Answers two board questions. The line standard comes from the masked decoder standard property,
 * tested against the 525-line bits before the 625-line ones. The eight-input board is recognised
 * by the PCI identity's SubVendorLow.
 */
#include "driver/pipeline/preview/video_board.h"

#include "driver/hw/tw5864_registers.h"

namespace {

constexpr ULONG kSettingValueMask = 0x77FFFFFF;
constexpr ULONG k525LineStandards = 0xA07;
constexpr ULONG k625LineStandards = 0x1FF5F0;

}  // namespace

LineStandard TW5864_LineStandard(const CDevice* Device) {
  ULONG standard = ReadULongAcquire(&Device->m_nAnalogVideoDecoderStandardProperty) & kSettingValueMask;
  // A value intersecting both sets counts as 525-line because it is tested first.
  if (standard & k525LineStandards) return LineStandard::k525;
  if (standard & k625LineStandards) return LineStandard::k625;
  return LineStandard::kNone;
}

bool TW5864_IsEightInputBoard(const CDevice* Device) {
  return Device->m_pPciIdentity->SubVendorLow == tw5864::kEightInputBoard;
}
