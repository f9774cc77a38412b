// The standard property sets the capture, audio and crossbar filters answer, one set per file.
// The automation tables (filter_automation.cpp, video_pin_automation.cpp) list them in order.
#pragma once

#include "platform/ks/ks.h"

// Video capture filter.
extern const KSPROPERTY_SET g_VideoProcAmpPropertySet;
extern const KSPROPERTY_SET g_VideoControlPropertySet;
extern const KSPROPERTY_SET g_VideoDecoderPropertySet;
extern const KSPROPERTY_SET g_VideoCompressionPropertySet;  // also on the video capture pin
extern const KSPROPERTY_SET g_CopyProtectionPropertySet;
extern const KSPROPERTY_SET g_MacrovisionLevelPropertySet;

// What a query of the decoder standard does to the shared video range list: the range of the
// current standard goes first. Also run by a set of the compressed stream format.
void ReorderVideoRangesForCurrentStandard(PIRP Irp);

// Audio topology nodes.
extern const KSPROPERTY_SET g_AudioNodePropertySet;

// Crossbar filter.
extern const KSPROPERTY_SET g_CrossbarPropertySet;

// The one-item set that answers the Macrovision level like the copy-protection set.
inline constexpr GUID PROPSETID_MACROVISION_LEVEL = KsGuid(0x868DE3D7, 0x1ED1, 0x4698, 0xAF07, 0x0A4B57662572);
