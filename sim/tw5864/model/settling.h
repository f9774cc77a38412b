#pragma once

// A polled bit that settles by reads, not by time: the driver counts polls (at most 3000), so
// the model flips the bit after a number of reads. Reads before that see the old state.

namespace sim::tw5864 {

class SettlingBit {
 public:
  // Starts an operation: `reads` more reads see the bit unsettled. A negative count never settles.
  void Start(int reads) { remaining_ = reads; }
  // Counts one read; true when the operation has settled (also for every read after that).
  bool Read() {
    if (remaining_ < 0) return false;
    if (remaining_ == 0) return true;
    --remaining_;
    return false;
  }
  bool Settled() const { return remaining_ == 0; }
  bool Stuck() const { return remaining_ < 0; }

 private:
  int remaining_ = 0;
};

}  // namespace sim::tw5864
