// The capture filters of one card of a machine with several: those published under its device
// instance, in input order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/kernel/pnp.h"
#include "tools/capture/pin_stream.h"

namespace integration {

inline std::vector<ksuser::DeviceInterface> CardFilters(const GUID& category, const ksim::DeviceNode& node) {
  char text[48];
  std::snprintf(text, sizeof text, "#%u&%u&%u#", node.bus_number, node.device_number, node.instance);
  const std::string narrow(text);
  const std::u16string marker(narrow.begin(), narrow.end());
  std::vector<ksuser::DeviceInterface> filters = capture::CaptureFilters(category);
  std::erase_if(filters, [&](const ksuser::DeviceInterface& filter) {
    return filter.path.find(marker) == std::u16string::npos;
  });
  return filters;
}

}  // namespace integration
