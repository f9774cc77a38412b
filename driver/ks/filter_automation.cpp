#include "driver/ks/filter_automation.h"

#include "driver/ks/standard_property_sets.h"

namespace {

// In the order applications enumerate them.
DEFINE_KSPROPERTY_SET_TABLE(kVideoCaptureFilterSets){
    g_VideoProcAmpPropertySet,       g_VideoControlPropertySet,  g_VideoDecoderPropertySet,
    g_VideoCompressionPropertySet,   g_CopyProtectionPropertySet, g_MacrovisionLevelPropertySet,
};

DEFINE_KSPROPERTY_SET_TABLE(kCrossbarFilterSets){
    g_CrossbarPropertySet,
};

DEFINE_KSPROPERTY_SET_TABLE(kAudioNodeSets){
    g_AudioNodePropertySet,
};

}  // namespace

DEFINE_KSAUTOMATION_TABLE(g_VideoCaptureFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kVideoCaptureFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

// The audio capture filter answers no standard set of its own.
DEFINE_KSAUTOMATION_TABLE(g_AudioCaptureFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES_NULL,
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(g_CrossbarFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kCrossbarFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(g_AudioNodeAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kAudioNodeSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};
