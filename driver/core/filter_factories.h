// Publishing a started card's filters: one factory per video and audio capture filter (and
// their virtual twins), and the optional crossbar.
#pragma once

#include "driver/core/device.h"
#include "platform/ks/ks.h"

// The status of the last factory creation, STATUS_NO_MORE_ENTRIES when none was attempted, or
// the first failure (filters created so far stay registered). Advances the driver-wide counters
// only on success.
NTSTATUS CreateCardFilterFactories(CDevice* Device);
