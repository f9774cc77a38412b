// Emulation prevention with a chosen bulk scanner, so that tests can run every version.
#pragma once

#include "driver/primitives/escape_scan.h"

ULONG InsertEmulationPreventionWith(COPY_UNTIL_ESCAPE_ROUTINE CopyUntilEscape, PUCHAR pDestination,
                                    const UCHAR* pSource, ULONG nCount, ULONG nLimit);
