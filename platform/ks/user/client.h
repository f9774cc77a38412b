// The application side of the door: every call joins the calling thread to the machine clock
// (once per thread) and stamps the request with the thread's process. The requests go to the
// machine in this process, or to a machine service when the process chose one.
#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/kernel/dispatcher.h"
#include "platform/ks/door/door_request.h"

namespace ksuser::client {

ksim::ks::door::Reply Call(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion = nullptr);
// Sends a request that already names its process (e.g. from a thread that completes a request).
ksim::ks::door::Reply Submit(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion = nullptr);
// True when the machine runs in a service: stream data then crosses in shared memory, not in the
// request's payloads.
bool IsRemote();
class RemoteDoor;
// The service's door when the process uses one, else null.
RemoteDoor* Remote();
// For the application's own machine waits.
void JoinMachineClock();
std::uint64_t HandleValue(HANDLE handle);
HANDLE ToHandle(std::uint64_t value);

// Set once by the thread that completes a request, waited for by the one that wants its result:
// a machine event when the machine is in this process (so the clock knows the waiter waits), a
// plain condition when it is not.
class CompletionSignal {
 public:
  CompletionSignal();
  void Set();
  void Wait();

 private:
  bool machine_;
  KEVENT event_{};
  std::mutex mutex_;
  std::condition_variable set_changed_;
  bool set_ = false;
};

}  // namespace ksuser::client
