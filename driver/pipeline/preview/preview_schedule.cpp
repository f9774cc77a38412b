/*
 * Chooses and loads the preview engine's 16-slot schedule; each table gives the input a slot
 * visits and a 30-bit mask of the frames it takes. The eight-input table enables slots 0-5 and
 * 8-9, which visit inputs 0-7. The four-input tables enable slots 2, 4, 8 and 12, which visit
 * inputs 0-3, either every frame or thinned by the customer switch.
 */
#include "driver/pipeline/preview/preview_schedule.h"

#include "driver/hw/register_bits.h"

namespace {

using namespace tw5864;
using namespace tw5864_bits;

constexpr ULONG kEveryFrame = 0x3FFFFFFF;

constexpr PreviewSchedule kFourInputs = {
    {0x4, 0x5, 0x0, 0x6, 0x1, 0x7, 0x8, 0x9, 0x2, 0xA, 0xB, 0xC, 0x3, 0xD, 0xE, 0xF},
    {0, 0, kEveryFrame, 0, kEveryFrame, 0, 0, 0, kEveryFrame, 0, 0, 0, kEveryFrame, 0, 0, 0}};

// Each mask sets every sixth bit (0x01041041 is bits 0, 6, 12, 18, 24), shifted one bit per input,
// so inputs 0-3 take bits 0-3 mod 6 and never coincide.
constexpr PreviewSchedule kFourInputsThinned525 = {
    {0x4, 0x5, 0x0, 0x6, 0x1, 0x7, 0x8, 0x9, 0x2, 0xA, 0xB, 0xC, 0x3, 0xD, 0xE, 0xF},
    {0, 0, 0x01041041, 0, 0x02082082, 0, 0, 0, 0x04104104, 0, 0, 0, 0x08208208, 0, 0, 0}};

// Each mask sets every fifth bit within the low 25 (0x00108421 is bits 0, 5, 10, 15, 20), again
// shifted one bit per input.
constexpr PreviewSchedule kFourInputsThinned625 = {
    {0x4, 0x5, 0x0, 0x6, 0x1, 0x7, 0x8, 0x9, 0x2, 0xA, 0xB, 0xC, 0x3, 0xD, 0xE, 0xF},
    {0, 0, 0x00108421, 0, 0x00210842, 0, 0, 0, 0x00421084, 0, 0, 0, 0x00842108, 0, 0, 0}};

constexpr PreviewSchedule kEightInputs = {
    {0x2, 0x3, 0x0, 0x1, 0x4, 0x5, 0x8, 0x9, 0x6, 0x7, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF},
    {kEveryFrame, kEveryFrame, kEveryFrame, kEveryFrame, kEveryFrame, kEveryFrame, 0, 0, kEveryFrame, kEveryFrame, 0,
     0, 0, 0, 0, 0}};

}  // namespace

const PreviewSchedule& TW5864_PreviewSchedule(const CDevice* Device, LineStandard Standard) {
  if (TW5864_IsEightInputBoard(Device)) return kEightInputs;
  if (Device->m_nCustomerVariantSwitchB == 0) return kFourInputs;
  return Standard == LineStandard::k525 ? kFourInputsThinned525 : kFourInputsThinned625;
}

void TW5864_LoadPreviewSchedule(CDevice* Device, const PreviewSchedule& Schedule) {
  for (ULONG v = 0; v < 4; ++v) {
    // Each group's hold bit is cleared before its four slots are written.
    ClearBits(Device, kPreviewHold, 1u << v);
    for (ULONG t = 0; t < 4; ++t) {
      const ULONG s = 4 * v + t;
      // SetBits ORs the input number into nibble t, so it relies on the slot word being zero, as
      // TW5864_ResetPreviewEngine leaves it.
      SetBits(Device, kPreviewSlotInputs + 4 * v, static_cast<ULONG>(Schedule.Input[s]) << (4 * t));
      // The 30-bit mask is split over two registers 4 apart, low 16 bits first; slot s's pair
      // starts at offset 8s.
      Write(Device, kPreviewMasks + 8 * s, Schedule.FrameMask[s] & 0xFFFF);
      Write(Device, kPreviewMasks + 8 * s + 4, Schedule.FrameMask[s] >> 16);
    }
  }
}
