// Publishing a started card's filters: one factory per video and audio capture filter (and
// their virtual twins), and the optional crossbar.
#pragma once

#include "driver/core/device.h"
#include "platform/ks/ks.h"

// The status of the last factory creation, STATUS_NO_MORE_ENTRIES when none was attempted, or
// the first failure (filters created so far stay registered). The first start of a card takes a
// run of free descriptor slots, the first at or after the driver-wide next index; a restart
// publishes the same filters again. STATUS_INSUFFICIENT_RESOURCES when no run of slots is free.
NTSTATUS CreateCardFilterFactories(CDevice* Device);

// At removal: the card's slots serve cards plugged later.
void ReleaseCardFilterSlots(CDevice* Device);
// At driver load: no card owns a slot.
void ForgetFilterSlots();
