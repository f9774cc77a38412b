// Words that one thread publishes and another reads or takes back without a lock (settings from
// property handlers, the engine state between the deferred call and video start, the statistics
// between the completion thread and the scheduler): single aligned atomic accesses.
#pragma once

#include <atomic>

#include "platform/kernel/wdm.h"

template <typename T>
T LoadShared(const T& Word) {
  return std::atomic_ref<T>(const_cast<T&>(Word)).load(std::memory_order_acquire);
}

template <typename T>
void StoreShared(T& Word, T Value) {
  std::atomic_ref<T>(Word).store(Value, std::memory_order_release);
}

template <typename T>
T ExchangeShared(T& Word, T Value) {
  return std::atomic_ref<T>(Word).exchange(Value, std::memory_order_acq_rel);
}

// Replaces Expected by Desired; false (and nothing changed) when the word holds something else.
template <typename T>
bool ReplaceShared(T& Word, T Expected, T Desired) {
  return std::atomic_ref<T>(Word).compare_exchange_strong(Expected, Desired, std::memory_order_acq_rel);
}

template <typename T>
T AddShared(T& Word, T Amount) {
  return std::atomic_ref<T>(Word).fetch_add(Amount, std::memory_order_acq_rel) + Amount;
}
