// The card settings a new video pin writes: the channel-switching settings go back to their
// single-channel values, and the negotiated size, rate and skip factor become the stream's
// per-stream settings.
#pragma once

#include "driver/core/device.h"

void ResetChannelSwitchingSettings(CDevice* Device, LONG Width, LONG Height, bool MultiInstance);

// Index is the pin's channel (8 for a virtual pin, or its raw slot in multi-instance mode).
void PublishVideoStreamSettings(CDevice* Device, ULONG Index, DWORD FourCC, LONG Width, LONG Height,
                                LONGLONG AvgTimePerFrame);
