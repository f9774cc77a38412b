// The application's side of the virtual camera under the fuzzer: named sections with hostile
// names, sizes and header words, and the requests that map, push and unmap them (ids 601 and 602
// of the custom set) or read and write the camera's setting (id 600).
//
// Operation 8 of an input: a sub-operation byte (taken modulo 5), then
//   0 create   direction (bit 0 set: audio), name code, size code
//   1 header   section, word index (modulo 20: offset 72 is the payload size), value code
//   2 fill     section, byte the payload is filled with
//   3 close    section (the name goes away; a view the driver mapped stays valid)
//   4 request  id code (601, 602, 600: read only), value code (push, map, unmap, any u32, a
//              get), then the player's handle byte
// A section byte picks among the sections held (at most four); past them, none.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/kernel/section/named_section.h"
#include "tests/fuzz/door_input.h"

namespace door_fuzz {

// A custom-set request the player sends on a filter handle it picks.
struct CameraRequest {
  ULONG id;
  ULONG flags;
  ULONG value;
};

class Sections {
 public:
  // Plays one section operation; a request comes back for the player to send.
  std::optional<CameraRequest> Play(Input& in);

 private:
  void Create(Input& in);
  ksim::NamedSection* Pick(Input& in);
  static void WriteHeaderWord(Input& in, ksim::NamedSection& section);
  static CameraRequest Request(Input& in);

  std::vector<ksim::NamedSection> held_;
};

}  // namespace door_fuzz
