// The machine the door fuzzer plays against: booted once per process (the default four-input
// card, with the crossbar published), handles reset between inputs, torn down at the end with the
// ledger checked. Booting per input would cost more than the requests themselves.
#pragma once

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

  // Closes whatever the input left open and checks that the driver holds what it held after boot.
  void EndInput();

 private:
  Session();
  static std::string Held();

  std::vector<std::u16string> video_;
  std::vector<std::u16string> audio_;
  std::vector<std::u16string> crossbar_;
  std::u16string virtual_video_;
  std::u16string virtual_audio_;
  std::vector<Bytes> formats_;
  std::string baseline_;
};

}  // namespace door_fuzz
