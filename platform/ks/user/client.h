// The application side of the door: every call joins the calling thread to the machine clock
// (once per thread) and stamps the request with the thread's process.
#pragma once

#include "platform/ks/door/door_request.h"

namespace ksuser::client {

ksim::ks::door::Reply Call(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion = nullptr);
// For the application's own machine waits.
void JoinMachineClock();
std::uint64_t HandleValue(HANDLE handle);
HANDLE ToHandle(std::uint64_t value);

}  // namespace ksuser::client
