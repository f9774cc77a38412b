// One interrupt line between a device and the processor. A level line keeps invoking the
// connected routine while it is asserted and the routine claims it; a latched line delivers once
// per rising edge. Delivery runs on a thread of its own that takes part in the machine clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "sim/clock.h"

namespace sim {

class InterruptLine {
 public:
  // Returns true when the routine claimed the interrupt.
  using Deliver = std::function<bool()>;

  explicit InterruptLine(std::string name);
  ~InterruptLine();
  InterruptLine(const InterruptLine&) = delete;
  InterruptLine& operator=(const InterruptLine&) = delete;

  // Device side: the line's level (true = asserted).
  void SetLevel(bool asserted);
  bool level() const;

  // Processor side.
  void Connect(Deliver deliver, bool latched);
  // Returns after any delivery in progress has finished.
  void Disconnect();
  bool connected() const;

  std::uint64_t deliveries() const;
  std::uint64_t unclaimed() const;

 private:
  void DeliveryLoop();

  const std::string name_;
  Clock& clock_;
  // Guarded by the clock's dispatcher lock.
  bool asserted_ = false;
  bool latched_ = false;
  std::uint64_t rising_edges_ = 0;
  std::uint64_t edges_delivered_ = 0;
  bool waiting_for_release_ = false;  // an unclaimed level interrupt waits for the line to drop
  bool connected_ = false;
  std::atomic<bool> ever_connected_{false};
  bool stop_ = false;
  std::uint64_t deliveries_ = 0;
  std::uint64_t unclaimed_ = 0;
  Deliver deliver_;
  std::thread thread_;
};

}  // namespace sim
