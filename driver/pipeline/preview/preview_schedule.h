// The preview engine's 16 time slots: the input each slot visits and its 30-bit frame mask.
#pragma once

#include "driver/core/device.h"
#include "driver/hw/board.h"

constexpr ULONG kPreviewScheduleSlots = 16;

struct PreviewSchedule {
  UCHAR Input[kPreviewScheduleSlots];
  ULONG FrameMask[kPreviewScheduleSlots];
};

// The board's table; CustomerVariantSwitchB thins the four-input board's inputs 0-3 to a few
// frames of each cycle, spread so that the four never share a frame.
const PreviewSchedule& TW5864_PreviewSchedule(const CDevice* Device, LineStandard Standard);

// Loads the schedule into 0xC010, 0xC200-0xC20C and 0xC100-0xC17C.
void TW5864_LoadPreviewSchedule(CDevice* Device, const PreviewSchedule& Schedule);
