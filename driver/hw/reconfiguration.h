// Changes applied to a running chip: picture controls and audio gain. Each stops the service
// thread first and starts it again afterwards, so the two never share the indirect port.
#pragma once

#include "driver/core/device.h"

NTSTATUS CDevice_ApplyPictureControls(CDevice* Device);
// Bits 4-7: the gain; bits 8-11: the input; a low half of 0xFF00 or more sets every input.
NTSTATUS CDevice_SetAudioGain(CDevice* Device, ULONG Value);
// The register part of the above, for a caller that has stopped the service thread itself.
void TW5864_ProgramAudioGain(CDevice* Device, ULONG Value);
