// The property sets the class driver answers itself: the pin set and topology on filters, the
// connection and stream sets on pins. A minidriver's own item of the same set and id wins.
#pragma once

#include "platform/ks/ks_objects.h"

namespace ksim::ks {

const KSAUTOMATION_TABLE* BuiltinFilterAutomation();
const KSAUTOMATION_TABLE* BuiltinPinAutomation();

}  // namespace ksim::ks
