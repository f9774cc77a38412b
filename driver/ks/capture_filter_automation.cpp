// The property sets of the capture filters: the custom set. (The standard sets of the filters
// join this table.)
#include "driver/ks/capture_filter_automation.h"

#include "driver/ks/custom/custom_property_items.h"

namespace {

const KSPROPERTY_SET kCaptureFilterPropertySets[] = {g_CustomPropertySet};

}  // namespace

DEFINE_KSAUTOMATION_TABLE(g_CaptureFilterAutomation){
    DEFINE_KSAUTOMATION_PROPERTIES(kCaptureFilterPropertySets),
    DEFINE_KSAUTOMATION_METHODS_NULL,
    DEFINE_KSAUTOMATION_EVENTS_NULL,
};
