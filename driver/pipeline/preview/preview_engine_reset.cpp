/*
 * Stops the preview engine and clears its registers. Enable and half-width go to zero first, then
 * the status register is polled down to zero, and only then are the slot, scale, size, DMA and
 * standard registers cleared, so the engine is idle when its schedule is wiped.
 */
#include "driver/pipeline/preview/preview_engine_reset.h"

#include "driver/hw/register_bits.h"

void TW5864_ResetPreviewEngine(CDevice* Device) {
  using namespace tw5864;
  using namespace tw5864_bits;
  Read(Device, kInterruptEnable);
  Write(Device, kPreviewEnable, 0);
  Write(Device, kPreviewHalfWidth, 0);
  PollUntil(Device, kPreviewStatus, 0);
  // The four slot-input words are the ones TW5864_LoadPreviewSchedule ORs input numbers into, so
  // they must be zero before a schedule is loaded.
  static const ULONG kCleared[] = {kPreviewSlotInputs, kPreviewSlotInputs + 4, kPreviewSlotInputs + 8,
                                   kPreviewSlotInputs + 12, kPreviewScaleLow, kPreviewScaleHigh,
                                   kPreviewOverflowAck, kPreviewSize, kPreviewDmaEnable,
                                   kPreviewStandard, kPreviewStandardB};
  for (ULONG offset : kCleared) Write(Device, offset, 0);
}
