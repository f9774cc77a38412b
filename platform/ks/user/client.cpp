/*
 * Routes an application's requests either to the in-process door or to a remote door reached
 * through a socket path, and makes that choice once per process. Each thread carries a process id
 * that Call stamps on every request. A thread joins the machine clock on its first call and leaves
 * when it ends, through a thread_local destructor. CreateThread reserves a clock slot before
 * spawning so the new thread attaches at once. CompletionSignal waits on a kernel event in process
 * and on a condition variable otherwise.
 */
#include "platform/ks/user/client.h"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "platform/ks/user/ks_user.h"
#include "platform/ks/user/remote_door.h"
#include "sim/clock.h"
#include "sim/machine.h"

namespace ksuser {

namespace {

// Threads started by CreateThread inherit their creator's id, and all other threads start with the
// default.
thread_local DWORD t_process_id = kDefaultProcessId;

// An application thread takes part in the machine clock from its first call through the door
// until it ends.
struct ClockMembership {
  sim::Clock* clock = nullptr;
  // The thread leaves only when its current clock is still the one it joined.
  ~ClockMembership() {
    if (clock != nullptr && sim::CurrentClockOrNull() == clock) clock->Leave();
  }
};
thread_local ClockMembership t_membership;

}  // namespace

namespace client {

// Does nothing without a machine clock, or when the thread already takes part in it.
void JoinMachineClock() {
  sim::Clock* clock = sim::CurrentClockOrNull();
  if (clock == nullptr || clock->IsParticipant()) return;
  clock->Join("application");
  t_membership.clock = clock;
}

}  // namespace client

// The slot is reserved on the creating thread before the new one starts. Without a participating
// clock, a plain thread is started.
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

namespace {

// Which machine the process's requests go to, chosen once. The remote door is never destroyed:
// its reader thread may still complete requests while the process exits.
enum class DoorChoice { kUnchosen, kInProcess, kRemote, kRemoteUnavailable };
std::mutex g_choice_mutex;
std::atomic<DoorChoice> g_choice{DoorChoice::kUnchosen};
client::RemoteDoor* g_remote = nullptr;

constexpr const char* kMachineVariable = "CAPDRV_MACHINE";

// An empty path selects the in-process door. A door returned by a failed Connect is still kept,
// and the choice becomes unavailable with the error returned.
DWORD ChooseLocked(const std::string& socket_path) {
  if (socket_path.empty()) {
    g_choice.store(DoorChoice::kInProcess, std::memory_order_release);
    return ERROR_SUCCESS;
  }
  std::unique_ptr<client::RemoteDoor> remote;
  DWORD error = client::RemoteDoor::Connect(socket_path, &remote);
  if (remote != nullptr) remote->KeepForTheProcess();
  g_remote = remote.release();
  g_choice.store(error == ERROR_SUCCESS ? DoorChoice::kRemote : DoorChoice::kRemoteUnavailable,
                 std::memory_order_release);
  return error;
}

// A process that runs a machine of its own talks to it; one that does not may name a service in
// the environment.
DoorChoice Choice() {
  // The fast path reads the choice without the mutex, and the choice is checked again under it.
  // The environment variable is used only when this process runs no machine of its own.
  DoorChoice choice = g_choice.load(std::memory_order_acquire);
  if (choice != DoorChoice::kUnchosen) return choice;
  std::lock_guard<std::mutex> lock(g_choice_mutex);
  if (g_choice.load(std::memory_order_relaxed) == DoorChoice::kUnchosen) {
    const char* path = std::getenv(kMachineVariable);
    ChooseLocked(sim::Machine::CurrentOrNull() == nullptr && path != nullptr ? path : "");
  }
  return g_choice.load(std::memory_order_relaxed);
}

}  // namespace

// Succeeds only before any choice, including an implicit one made by the first request, and
// returns ERROR_BUSY after that.
DWORD UseMachine(const std::string& socket_path) {
  std::lock_guard<std::mutex> lock(g_choice_mutex);
  if (g_choice.load(std::memory_order_relaxed) != DoorChoice::kUnchosen) return ERROR_BUSY;
  return ChooseLocked(socket_path);
}

// Gives a rate only for a connected remote door.
std::optional<double> MachineServiceRate() {
  if (Choice() != DoorChoice::kRemote) return std::nullopt;
  return g_remote->rate();
}

namespace client {

// Also true when the remote door is unavailable.
bool IsRemote() { return Choice() != DoorChoice::kInProcess; }

RemoteDoor* Remote() { return Choice() == DoorChoice::kRemote ? g_remote : nullptr; }

// An unavailable remote door yields STATUS_DEVICE_NOT_CONNECTED without calling the completion.
// Choice never returns kUnchosen, so the default case is the in-process door.
ksim::ks::door::Reply Submit(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion) {
  switch (Choice()) {
    case DoorChoice::kRemote: return g_remote->Call(std::move(request), std::move(completion));
    case DoorChoice::kRemoteUnavailable: {
      ksim::ks::door::Reply reply;
      reply.status = STATUS_DEVICE_NOT_CONNECTED;
      return reply;
    }
    default: return ksim::ks::door::Submit(std::move(request), std::move(completion));
  }
}

ksim::ks::door::Reply Call(ksim::ks::door::Request&& request, ksim::ks::door::Completion completion) {
  JoinMachineClock();
  request.process_id = t_process_id;
  return client::Submit(std::move(request), std::move(completion));
}

// The kind of wait is fixed when the signal is constructed, which also fixes the door choice.
CompletionSignal::CompletionSignal() : machine_(!IsRemote()) {
  if (machine_) KeInitializeEvent(&event_, NotificationEvent, FALSE);
}

void CompletionSignal::Set() {
  if (machine_) {
    KeSetEvent(&event_, 0, FALSE);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  set_changed_.notify_all();
}

// The thread joins the clock before the kernel wait. set_ is never cleared, so once set, every
// later Wait returns at once.
void CompletionSignal::Wait() {
  if (machine_) {
    JoinMachineClock();
    KeWaitForSingleObject(&event_, UserRequest, UserMode, FALSE, nullptr);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  set_changed_.wait(lock, [this] { return set_; });
}

std::uint64_t HandleValue(HANDLE handle) { return reinterpret_cast<std::uint64_t>(handle); }
HANDLE ToHandle(std::uint64_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace client

}  // namespace ksuser
