// What the kernel debugger would show: every line printed with DbgPrint, byte for byte.
//
// A line ends at '\n' (kept out of the stored text); a print without one waits for the rest of its
// line, whichever thread prints it, as on a real debugger. Recent lines are kept in memory for tests and
// mirrored to a file when asked: MirrorTo(path), or the environment variable CAPDRV_DEBUG_LOG read
// at the first print ("-" means standard error). Printing is safe from any thread and any IRQL: it
// takes one short lock and allocates only the line itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ksim {

class DebugLog {
 public:
  using Observer = std::function<void(std::string_view line)>;
  using LinePredicate = std::function<bool(std::string_view line)>;

  // Keeps an observer registered. Destroying or cancelling it returns only when no other thread is
  // still inside the observer, so the observer may capture locals of the subscriber.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription();
    void Cancel();

    struct Entry;

   private:
    friend class DebugLog;
    explicit Subscription(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  // The bytes of one print. Complete lines are stored, mirrored and then handed to the observers.
  static void Append(std::string_view bytes);

  // Stored lines, oldest first, without their '\n'.
  static std::vector<std::string> Lines();
  // Complete lines since the last Clear, including any dropped for capacity.
  static std::size_t LineCount();
  // Text printed after the last complete line.
  static std::string PendingText();
  // Forgets the stored lines and the pending text (the mirror file keeps them).
  static void Clear();

  // Memory holds a ring of at most this many recent lines; older ones are dropped from memory
  // (never from the mirror). The default is what a person reads back after a fault, and keeps a
  // capture of any length in flat memory; the mirror file is the place for everything.
  static void SetLineCapacity(std::size_t lines);
  static std::size_t DroppedLines();
  static constexpr std::size_t kDefaultLineCapacity = 10'000;

  // Appends every later line to the file ("-" = standard error; "" stops mirroring). False, with
  // mirroring unchanged, when the file cannot be opened.
  static bool MirrorTo(const std::string& path);

  // Calls the observer with each line completed from now on, on the printing thread, after the
  // line is stored. Calls to one observer never overlap; lines from different threads may reach it
  // in a different order than Lines() holds them.
  static Subscription Observe(Observer observer);

  // The first stored or later line that matches, waiting for it on a condition variable at most
  // real_time_limit (a safety net, not a measure). A thread that takes part in the machine's
  // virtual clock should instead wait through the clock, signalled from an Observe() callback.
  static std::optional<std::string> WaitForLine(const LinePredicate& matches,
                                                std::chrono::milliseconds real_time_limit);
};

}  // namespace ksim
