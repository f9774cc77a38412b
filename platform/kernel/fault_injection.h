// Named fault points for the failure paths of the driver: any service can be made to fail on
// its n-th call from now. Pool allocations have their own, richer controls (pool.h).
#pragma once

#include <cstdint>
#include <string>

namespace ksim {

// The n-th call (1 = the next one) of the named service fails.
void FailServiceCall(const std::string& service, std::uint64_t nth = 1);
// True when this call of the service must fail; services call it once per call.
bool ShouldFail(const char* service);
void ClearServiceFaults();

}  // namespace ksim
