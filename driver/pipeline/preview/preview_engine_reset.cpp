#include "driver/pipeline/preview/preview_engine_reset.h"

#include "driver/hw/register_bits.h"

void TW5864_ResetPreviewEngine(CDevice* Device) {
  using namespace tw5864_bits;
  Read(Device, tw5864::kInterruptEnable);
  Write(Device, tw5864::kPreviewEnable, 0);
  Write(Device, 0xC008, 0);
  PollUntil(Device, tw5864::kPreviewStatus, 0);
  static const ULONG kCleared[] = {0xC200, 0xC204, 0xC208, 0xC20C, 0xC020, 0xC024,
                                   0xC02C, 0x18044, 0x18040, 0xC014, 0xC018};
  for (ULONG offset : kCleared) Write(Device, offset, 0);
}
