#include "platform/kernel/thread.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/lock_order.h"
#include "platform/kernel/object_manager.h"
#include "sim/clock.h"

namespace {

std::atomic<std::size_t> g_live_threads{0};

class ThreadObjectImpl final : public ksim::KernelObject {
 public:
  ThreadObjectImpl() : KernelObject(ksim::ObjectType::kThread) {
    KeInitializeEvent(reinterpret_cast<PKEVENT>(&body.Header), NotificationEvent, FALSE);
    body.Header.Type = ThreadObject;
    body.Priority = 8;
    body.ExitStatus = STATUS_PENDING;
    body.Internal = this;
  }
  void* Body() override { return &body; }
  KTHREAD body{};
};

// Thrown by PsTerminateSystemThread, caught by the thread's trampoline.
struct ThreadExit {
  NTSTATUS status;
};

// Every system thread's std::thread, so that the kernel can join them before the machine goes:
// a thread still leaving the clock must not outlive it.
struct ThreadRecord {
  std::thread thread;
  bool started = false;                   // under the table's mutex
  std::atomic<bool> routine_done{false};  // the driver's routine has returned; the rest is quick
};
struct ThreadTable {
  std::mutex mutex;
  std::condition_variable started;  // a record's `started` was set
  std::list<std::unique_ptr<ThreadRecord>> records;
};
ThreadTable& threads() {
  static ThreadTable instance;
  return instance;
}

// Joins the threads whose routine has returned.
void ReapFinishedThreads(bool all_done_only) {
  std::list<std::unique_ptr<ThreadRecord>> finished;
  {
    std::lock_guard<std::mutex> lock(threads().mutex);
    for (auto it = threads().records.begin(); it != threads().records.end();) {
      if ((*it)->routine_done.load()) {
        finished.push_back(std::move(*it));
        it = threads().records.erase(it);
      } else {
        ++it;
      }
    }
    if (!all_done_only) {
      for (auto& record : threads().records) record->thread.detach();  // stuck in the driver: reported, not joined
      threads().records.clear();
    }
  }
  for (auto& record : finished) record->thread.join();
}

thread_local PKTHREAD t_current = nullptr;
thread_local bool t_is_system_thread = false;

void RunSystemThread(ThreadRecord* record, ThreadObjectImpl* object, sim::ParticipantTicket ticket,
                     PKSTART_ROUTINE routine, PVOID context) {
  sim::Clock& clock = sim::CurrentClock();
  clock.Attach(ticket);
  {
    std::lock_guard<std::mutex> lock(threads().mutex);
    record->started = true;
  }
  threads().started.notify_all();
  t_current = &object->body;
  t_is_system_thread = true;
  NTSTATUS status = STATUS_SUCCESS;
  try {
    routine(context);
  } catch (const ThreadExit& exit) {
    status = exit.status;
  }
  ksim::lock_order::CheckNoneHeld("a system thread ended");
  if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
    ksim::VerifierBugCheck("IRQL_NOT_LESS_OR_EQUAL", "a system thread ended above PASSIVE_LEVEL");
  }
  g_live_threads.fetch_sub(1);
  record->routine_done.store(true);
  {
    std::lock_guard lock(clock.mutex());
    object->body.ExitStatus = status;
    object->body.Header.SignalState = 1;
    clock.NotifyLocked(&object->body.Header);
  }
  clock.Leave();
  ksim::Dereference(object);  // the running thread's own reference
}

}  // namespace

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, OBJECT_ATTRIBUTES*, HANDLE, CLIENT_ID* ClientId,
                              PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
  ksim::RequireBelowDispatch("PsCreateSystemThread");
  if (ThreadHandle == nullptr || StartRoutine == nullptr) return STATUS_INVALID_PARAMETER;
  if (ksim::ShouldFail("PsCreateSystemThread")) return STATUS_INSUFFICIENT_RESOURCES;
  auto* object = new ThreadObjectImpl();  // creator reference: owned by the running thread
  *ThreadHandle = ksim::CreateHandle(object);
  if (ClientId != nullptr) {
    ClientId->UniqueProcess = reinterpret_cast<HANDLE>(4);
    ClientId->UniqueThread = *ThreadHandle;
  }
  g_live_threads.fetch_add(1);
  sim::ParticipantTicket ticket = sim::CurrentClock().Reserve("system thread " + std::to_string(
      reinterpret_cast<std::uintptr_t>(*ThreadHandle)));
  ReapFinishedThreads(true);
  auto record = std::make_unique<ThreadRecord>();
  record->thread = std::thread(RunSystemThread, record.get(), object, std::move(ticket), StartRoutine, StartContext);
  std::lock_guard<std::mutex> lock(threads().mutex);
  threads().records.push_back(std::move(record));
  return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus) {
  if (!t_is_system_thread) {
    ksim::VerifierBugCheck("INVALID_THREAD", "PsTerminateSystemThread called outside a system thread");
  }
  throw ThreadExit{ExitStatus};
}

PKTHREAD KeGetCurrentThread() {
  if (t_current == nullptr) {
    // Application and machine threads get a thread record of their own on first use.
    thread_local KTHREAD foreign{};
    foreign.Header.Type = ThreadObject;
    foreign.Priority = 8;
    t_current = &foreign;
  }
  return t_current;
}

PETHREAD PsGetCurrentThread() { return KeGetCurrentThread(); }

KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority) {
  KPRIORITY old = Thread->Priority;
  Thread->Priority = Priority;
  return old;
}

KPRIORITY KeQueryPriorityThread(PKTHREAD Thread) { return Thread->Priority; }

namespace ksim {
std::size_t LiveSystemThreads() { return g_live_threads.load(); }
void JoinSystemThreads() { ReapFinishedThreads(false); }

void SettleSystemThreads() {
  {
    // Until a new thread runs, what it was started with is held only by the thread library; a
    // leak check would count it as lost.
    std::unique_lock<std::mutex> lock(threads().mutex);
    threads().started.wait(lock, [] {
      for (const auto& record : threads().records) {
        if (!record->started) return false;
      }
      return true;
    });
  }
  ReapFinishedThreads(true);
}

std::size_t UnjoinedSystemThreads() {
  std::lock_guard<std::mutex> lock(threads().mutex);
  return threads().records.size();
}
}  // namespace ksim
