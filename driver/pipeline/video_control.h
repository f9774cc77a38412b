// The board's use-counted capture engine: the first stream to start programs the decoders, the
// preview engine and the encoder input engine; later starts only apply changed preview sizes; the
// last stop shuts the preview engine. Callers serialise on the device's pin mutex.
#pragma once

#include "driver/core/device.h"

// Force 0: a stream starts (counted). Force 1: power came back while streams ran, so program
// everything again without counting. Returns STATUS_SUCCESS.
NTSTATUS TW5864_StartVideo(CDevice* Device, ULONG Force);
// Returns STATUS_SUCCESS.
NTSTATUS TW5864_StopVideo(CDevice* Device);
