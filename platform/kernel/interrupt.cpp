/*
 * Connects driver service routines to the machine's PCI interrupt lines, keeping one chain of
 * interrupt objects per vector in a mutex-guarded map. The first connection on a vector gives the
 * line a callback into Deliver. Each delivery runs the chain's routines in connection order, at
 * their synchronize IRQL and under their spin locks, until one claims the interrupt; it then runs
 * the DPCs those routines queued. KeSynchronizeExecution takes the same level and lock, so its
 * routine and the service routine exclude each other.
 */
#include "platform/kernel/interrupt.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kernel/bugcheck.h"
#include "platform/kernel/dpc.h"
#include "platform/kernel/fault_injection.h"
#include "platform/kernel/irql.h"
#include "sim/machine.h"

// ActualLock points at the caller's spin lock when one was given, otherwise at OwnLock, and every
// routine run for this object holds it.
struct KINTERRUPT {
  PKSERVICE_ROUTINE ServiceRoutine;
  PVOID ServiceContext;
  KSPIN_LOCK OwnLock;
  PKSPIN_LOCK ActualLock;
  KIRQL SynchronizeIrql;
  ULONG Vector;
  KINTERRUPT_MODE Mode;
  BOOLEAN Shared;
};

namespace {

// Mode and shared are rewritten by each connection. IoConnectInterrupt only lets an object join
// when both sides share and the mode matches, so they keep the first connection's values.
struct VectorChain {
  sim::InterruptLine* line = nullptr;
  std::vector<PKINTERRUPT> interrupts;
  KINTERRUPT_MODE mode = LevelSensitive;
  bool shared = false;
};

struct Vectors {
  std::mutex mutex;  // guards the chains; delivery copies the chain under it
  std::map<ULONG, VectorChain> chains;
};

Vectors& vectors() {
  static Vectors instance;
  return instance;
}

// Uses the first PCI slot whose interrupt vector matches; null makes IoConnectInterrupt fail with
// STATUS_INVALID_PARAMETER.
sim::InterruptLine* LineForVector(ULONG vector) {
  for (const sim::PciSlot& slot : sim::Machine::Current().pci().slots()) {
    if (slot.interrupt_vector == vector) return &slot.function->interrupt_line();
  }
  return nullptr;
}

BOOLEAN RunAtInterruptLevel(PKINTERRUPT interrupt, PKSYNCHRONIZE_ROUTINE routine, PVOID context) {
  KIRQL old = KeGetCurrentIrql();
  // IRQL is only ever raised here. A caller already at or above SynchronizeIrql keeps its level,
  // and old then holds that level, so KeLowerIrql(old) leaves it unchanged.
  if (old < interrupt->SynchronizeIrql) KeRaiseIrql(interrupt->SynchronizeIrql, &old);
  ksim::AcquireSpinLockRaw(interrupt->ActualLock, "interrupt spin lock");
  BOOLEAN result = routine(context);
  ksim::ReleaseSpinLockRaw(interrupt->ActualLock);
  KeLowerIrql(old);
  return result;
}

bool ServiceChain(ULONG vector) {
  // The chain is copied so the vector mutex is not held while routines run. An object disconnected
  // meanwhile is drained by IoDisconnectInterrupt taking its spin lock before freeing it.
  std::vector<PKINTERRUPT> chain;
  {
    std::lock_guard<std::mutex> lock(vectors().mutex);
    auto it = vectors().chains.find(vector);
    if (it == vectors().chains.end()) return false;
    chain = it->second.interrupts;
  }
  for (PKINTERRUPT interrupt : chain) {
    // Adapts the service routine's two-argument form to the one-argument synchronize routine that
    // RunAtInterruptLevel calls.
    struct Call {
      PKINTERRUPT interrupt;
    } call{interrupt};
    auto trampoline = [](PVOID context) -> BOOLEAN {
      auto* c = static_cast<Call*>(context);
      return c->interrupt->ServiceRoutine(c->interrupt, c->interrupt->ServiceContext);
    };
    // The first routine returning TRUE claims the interrupt, and the rest are skipped.
    if (RunAtInterruptLevel(interrupt, trampoline, &call)) return true;
  }
  return false;
}

bool Deliver(ULONG vector) {
  ksim::BeginInterruptDelivery();
  const bool claimed = ServiceChain(vector);
  // Runs after the chain, so DPCs queued by the service routines run on this thread.
  ksim::RunDpcsQueuedByInterrupt();
  return claimed;
}

}  // namespace

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE InterruptMode, BOOLEAN ShareVector, KAFFINITY, BOOLEAN) {
  ksim::RequireBelowDispatch("IoConnectInterrupt");
  // Irql must be above DISPATCH_LEVEL and SynchronizeIrql no lower than Irql. These failures leave
  // *InterruptObject untouched, while later failures set it to null.
  if (InterruptObject == nullptr || ServiceRoutine == nullptr || SynchronizeIrql < Irql ||
      Irql <= DISPATCH_LEVEL) {
    return STATUS_INVALID_PARAMETER;
  }
  *InterruptObject = nullptr;
  if (ksim::ShouldFail("IoConnectInterrupt")) return STATUS_INSUFFICIENT_RESOURCES;
  sim::InterruptLine* line = LineForVector(Vector);
  if (line == nullptr) return STATUS_INVALID_PARAMETER;

  auto* interrupt = new KINTERRUPT{ServiceRoutine, ServiceContext, 0, nullptr, SynchronizeIrql, Vector,
                                   InterruptMode, ShareVector};
  interrupt->ActualLock = SpinLock != nullptr ? SpinLock : &interrupt->OwnLock;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(vectors().mutex);
    VectorChain& chain = vectors().chains[Vector];
    // Joining a non-empty chain requires the chain and the new object both to be shared and in the
    // same mode; otherwise nothing is added.
    if (!chain.interrupts.empty() && (!chain.shared || !ShareVector || chain.mode != InterruptMode)) {
      delete interrupt;
      return STATUS_INVALID_PARAMETER;
    }
    first = chain.interrupts.empty();
    chain.line = line;
    chain.mode = InterruptMode;
    chain.shared = ShareVector != FALSE;
    chain.interrupts.push_back(interrupt);
  }
  // Only the first object on a vector connects the line, passing true for Latched. Later objects
  // join the chain that the callback already reads.
  if (first) line->Connect([Vector] { return Deliver(Vector); }, InterruptMode == Latched);
  *InterruptObject = interrupt;
  return STATUS_SUCCESS;
}

void IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  ksim::RequireBelowDispatch("IoDisconnectInterrupt");
  sim::InterruptLine* line = nullptr;
  {
    std::lock_guard<std::mutex> lock(vectors().mutex);
    auto it = vectors().chains.find(InterruptObject->Vector);
    auto found = it == vectors().chains.end()
                     ? std::vector<PKINTERRUPT>::iterator()
                     : std::find(it->second.interrupts.begin(), it->second.interrupts.end(), InterruptObject);
    if (it == vectors().chains.end() || found == it->second.interrupts.end()) {
      ksim::VerifierBugCheck("INVALID_INTERRUPT", "IoDisconnectInterrupt of an interrupt that is not connected");
    }
    it->second.interrupts.erase(found);
    // The last object out removes the chain, and the line is disconnected after the vector mutex
    // is released.
    if (it->second.interrupts.empty()) {
      line = it->second.line;
      vectors().chains.erase(it);
    }
  }
  // The last disconnect waits for a delivery in progress, as the kernel does.
  if (line != nullptr) line->Disconnect();
  // With a shared chain a delivery may still hold a copy: take the lock once to drain it.
  ksim::AcquireSpinLockRaw(InterruptObject->ActualLock, "interrupt spin lock");
  ksim::ReleaseSpinLockRaw(InterruptObject->ActualLock);
  delete InterruptObject;
}

BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
  return RunAtInterruptLevel(Interrupt, SynchronizeRoutine, SynchronizeContext);
}

namespace ksim {
std::size_t ConnectedInterruptCount() {
  std::lock_guard<std::mutex> lock(vectors().mutex);
  std::size_t count = 0;
  for (auto& [vector, chain] : vectors().chains) count += chain.interrupts.size();
  return count;
}
}  // namespace ksim
