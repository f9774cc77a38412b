// Create and Close of the capture filters (video, audio and their virtual twins) and of the
// pin-less crossbar filter, and their dispatch tables.
#pragma once

#include "platform/ks/ks.h"

NTSTATUS CaptureFilter_Create(PKSFILTER Filter, PIRP Irp);
NTSTATUS PinlessFilter_Create(PKSFILTER Filter, PIRP Irp);
// Either kind: writes the card's configuration to the registry before the context goes.
NTSTATUS Filter_Close(PKSFILTER Filter, PIRP Irp);

extern const KSFILTER_DISPATCH g_CaptureFilterDispatch;
extern const KSFILTER_DISPATCH g_PinlessFilterDispatch;
