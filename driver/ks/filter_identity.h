// Which filter a reference GUID names (kind, instance number, filter class), and the input of its
// card that the filter captures.
#pragma once

#include "driver/core/device.h"
#include "platform/ks/ks.h"

struct FilterIdentity {
  UCHAR Kind;         // kKind... of reference_guid.h; 0 when the GUID is none of the driver's filters
  ULONG Instance;     // n of the GUID (1..128); a template counts as 1
  bool Template;      // the GUID is the kind's template
  ULONG FilterClass;  // kFilterClass... of dispatch_context.h
};

// Looks among the video and audio capture GUIDs, and the virtual video and virtual audio GUIDs only
// while the virtual capture device is enabled.
FilterIdentity IdentifyFilter(const GUID& Reference, bool VirtualCaptureDevice);

// The input is the filter's position among its own card's filters of that kind, so that a card
// started after another one numbers its inputs from 0 whatever the earlier card's size.
ULONG FilterChannel(const CDevice* Device, const FilterIdentity& Identity);
