/*
 * Builds the automation tables that the filter and node descriptors point to. Four property-set
 * tables are each wrapped into one KSAUTOMATION_TABLE, with no methods or events. Video capture
 * filters get six standard video sets plus the custom set. Audio capture filters get the custom
 * set alone, the crossbar only the crossbar set, and audio topology nodes only the audio node set.
 */
#include "driver/ks/filter_automation.h"

#include "driver/ks/custom/custom_property_items.h"
#include "driver/ks/standard_property_sets.h"

namespace {

// In the order applications enumerate them.
DEFINE_KSPROPERTY_SET_TABLE(kVideoCaptureFilterSets){
    g_VideoProcAmpPropertySet,       g_VideoControlPropertySet,  g_VideoDecoderPropertySet,
    g_VideoCompressionPropertySet,   g_CopyProtectionPropertySet, g_MacrovisionLevelPropertySet,
    g_CustomPropertySet,
};

// The audio capture filter answers the custom set only.
DEFINE_KSPROPERTY_SET_TABLE(kAudioCaptureFilterSets){
    g_CustomPropertySet,
};

DEFINE_KSPROPERTY_SET_TABLE(kCrossbarFilterSets){
    g_CrossbarPropertySet,
};

DEFINE_KSPROPERTY_SET_TABLE(kAudioNodeSets){
    g_AudioNodePropertySet,
};

}  // namespace

// A set's position in kVideoCaptureFilterSets fixes its enumeration order.
DEFINE_KSAUTOMATION_TABLE(g_VideoCaptureFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kVideoCaptureFilterSets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};

DEFINE_KSAUTOMATION_TABLE(g_AudioCaptureFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kAudioCaptureFilterSets),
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
