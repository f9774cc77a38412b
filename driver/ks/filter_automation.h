// The automation tables of the filters, one per filter kind, and of the audio topology nodes.
// A property set joins a filter kind by one entry in its table (filter_automation.cpp).
#pragma once

#include "platform/ks/ks.h"

extern const KSAUTOMATION_TABLE g_VideoCaptureFilterAutomation;
extern const KSAUTOMATION_TABLE g_AudioCaptureFilterAutomation;
extern const KSAUTOMATION_TABLE g_CrossbarFilterAutomation;
extern const KSAUTOMATION_TABLE g_AudioNodeAutomation;
