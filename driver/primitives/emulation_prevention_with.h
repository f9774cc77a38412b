// Emulation prevention with a chosen bulk scanner, so that tests can run every version.
#pragma once

#include "driver/primitives/zero_pair_scan.h"

ULONG InsertEmulationPreventionWith(COPY_UNTIL_ZERO_PAIR_ROUTINE CopyUntilZeroPair, PUCHAR pDestination,
                                    const UCHAR* pSource, ULONG nCount, ULONG nLimit);
