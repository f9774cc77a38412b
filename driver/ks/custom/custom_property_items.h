// The custom property set as the class driver sees it: its GUID and its item table.
#pragma once

#include "platform/ks/ks.h"

extern const GUID g_CustomPropertySetGuid;
extern const KSPROPERTY_SET g_CustomPropertySet;

// Every id of the contract has a handler entry.
bool CustomPropertyTableComplete();
