// Lock-order tracking between lock classes (each lock's address is its class): acquiring B while
// holding A records A before B; a later acquisition of A while holding B is an inversion.
// Also keeps each thread's held locks, so a thread that ends holding one is caught.
#pragma once

#include <cstddef>

namespace ksim::lock_order {

void Acquired(const void* lock, const char* kind);
void Released(const void* lock);
bool IsHeld(const void* lock);
std::size_t HeldCount();
// The thread is ending: every lock must have been released.
void CheckNoneHeld(const char* when);
// Memory that held locks was freed: its lock classes are forgotten.
void ForgetRange(const void* start, std::size_t size);

}  // namespace ksim::lock_order
