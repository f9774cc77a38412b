// The no-signal screen of the virtual video pin: the format's fill with the no-signal card in its
// centre when the picture is at least 320 x 240.
#pragma once

#include "driver/core/stream_context.h"

// Writes the screen for the pin's format into Buffer, never past BufferSize; returns the bytes
// written (whole rows of each plane that fit). VariantC selects the other fill colours.
ULONG TW5864_FillNoSignalScreen(const VideoPinContext* Pin, BOOLEAN VariantC, PUCHAR Buffer, ULONG BufferSize);
