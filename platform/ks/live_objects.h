// Counts of the class driver's own objects, so that tests can see that nothing outlives its
// device, handle or request.
#pragma once

#include <cstddef>
#include <string>

namespace ksim::ks {

enum class LiveKind { kDevice, kFilterFactory, kFilter, kPin, kStreamPointer, kStreamRequest, kClock, kCount };

void CountCreated(LiveKind kind);
void CountDestroyed(LiveKind kind);
std::size_t LiveCount(LiveKind kind);
// One line per kind still alive, or empty.
std::string LiveObjectsReport();

}  // namespace ksim::ks
