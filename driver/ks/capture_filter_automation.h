// The automation table of the video and audio capture filters and their virtual twins.
#pragma once

#include "platform/ks/ks.h"

extern const KSAUTOMATION_TABLE g_CaptureFilterAutomation;
