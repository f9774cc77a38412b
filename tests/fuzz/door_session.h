// The machine the door fuzzer plays against: booted once per process (the default four-input
// card, with the crossbar published), back in its boot state after every input (only the session's
// own filters open, the ledger as after boot), torn down at the end with the ledger checked.
// Booting per input would cost more than the requests themselves, and so would opening the input 0
// filters per input: a filter close saves every setting of the card to the registry. The session
// keeps them open; an input that closes one gets it reopened after it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ks/user/ks_user.h"

namespace door_fuzz {

using Bytes = std::vector<std::uint8_t>;

// Something the door let through that it must not: reported, then the process aborts so the
// fuzzer (or the replay test) sees a crash with the reason above it.
[[noreturn]] void Fault(const std::string& what);

class Session {
 public:
  // Boots the machine on first use; the calling thread joins its clock.
  static Session& Get();
  // Plays against the machine service at `socket` instead of booting a machine: call before the
  // first input. The service's own ledger, printed when it stops, judges what the inputs left.
  static std::string UseService(const std::string& socket);
  // Removes the card, stops the machine and returns what the driver left outstanding.
  static std::string Finish();
  static bool Started();

  // Filters of the card, by kind (0 video, 1 audio, 2 crossbar, 3 and 4 the virtual video and
  // audio capture filters of input 0) and input.
  static constexpr unsigned kVirtualVideo = 3;
  static constexpr unsigned kVirtualAudio = 4;
  static constexpr unsigned kFilterKinds = 5;
  std::u16string FilterPath(unsigned kind, unsigned input) const;
  // Formats the pins really accept (YV12, main and secondary H.264, PCM, then the virtual pins'
  // YV12 and PCM), as intersected by the pins themselves: the starting points of hostile pin
  // creations.
  const std::vector<Bytes>& formats() const { return formats_; }

  // The input 0 video filter, audio filter and crossbar, open while the session lives.
  const std::array<HANDLE, 3>& filters() const { return filters_; }
  // An input closed one of the session's filters.
  void FilterClosed(HANDLE filter);

  // Reopens the session's filters an input closed, checks that the input closed every handle it
  // opened and that the driver holds what it held after boot (once the session's filters closed
  // and reopened, when it does not).
  void EndInput();

 private:
  Session();
  static std::string Held();
  static std::size_t OpenHandles();
  HANDLE OpenFilter(unsigned kind) const;

  std::vector<std::u16string> video_;
  std::vector<std::u16string> audio_;
  std::vector<std::u16string> crossbar_;
  std::u16string virtual_video_;
  std::u16string virtual_audio_;
  std::vector<Bytes> formats_;
  std::array<HANDLE, 3> filters_{};
  std::array<bool, 3> reopen_{};
  std::string baseline_;
  std::size_t baseline_handles_ = 0;
};

}  // namespace door_fuzz
