#include "platform/ks/user/client.h"

#include "platform/ks/user/ks_user.h"
#include "sim/clock.h"

namespace ksuser {

namespace {

thread_local DWORD t_process_id = kDefaultProcessId;

// An application thread takes part in the machine clock from its first call through the door
// until it ends.
struct ClockMembership {
  sim::Clock* clock = nullptr;
  ~ClockMembership() {
    if (clock != nullptr && sim::CurrentClockOrNull() == clock) clock->Leave();
  }
};
thread_local ClockMembership t_membership;

}  // namespace

namespace client {

void JoinMachineClock() {
  sim::Clock* clock = sim::CurrentClockOrNull();
  if (clock == nullptr || clock->IsParticipant()) return;
  clock->Join("application");
  t_membership.clock = clock;
}

}  // namespace client

std::thread CreateThread(std::function<void()> body) {
  sim::Clock* clock = sim::CurrentClockOrNull();
  if (clock == nullptr || !clock->IsParticipant()) return std::thread(std::move(body));
  sim::ParticipantTicket ticket = clock->Reserve("application");
  DWORD process_id = t_process_id;
  return std::thread([clock, process_id, ticket = std::move(ticket), body = std::move(body)]() mutable {
    clock->Attach(ticket);
    t_membership.clock = clock;
    t_process_id = process_id;
    body();
  });
}

DWORD CurrentProcessId() { return t_process_id; }
void SetCurrentProcessId(DWORD process_id) { t_process_id = process_id; }

ProcessScope::ProcessScope(DWORD process_id) : previous_(t_process_id) { t_process_id = process_id; }
ProcessScope::~ProcessScope() { t_process_id = previous_; }

namespace client {

ksim::ks::door::Reply Call(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion) {
  JoinMachineClock();
  request.process_id = t_process_id;
  return ksim::ks::door::Submit(std::move(request), std::move(completion));
}

std::uint64_t HandleValue(HANDLE handle) { return reinterpret_cast<std::uint64_t>(handle); }
HANDLE ToHandle(std::uint64_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace client

}  // namespace ksuser
