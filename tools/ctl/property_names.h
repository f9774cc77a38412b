// Readable names of the properties the control tool reaches: "brightness" or
// "VIDEOPROCAMP.BRIGHTNESS" name one value of one property set. Each entry says where the request
// goes (filter, the H.264 pin, an audio node, the crossbar), how large its structure is and where
// its value sits. Another set joins with its own table through AddPropertyNames.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ks/ks.h"

namespace ctl {

enum class Target { kVideoFilter, kCompressedPin, kAudioNode, kCrossbar };

struct PropertyName {
  const char* set_name;  // "VIDEOPROCAMP"
  const char* name;      // "BRIGHTNESS"; lookups ignore case
  GUID set;
  ULONG id;
  ULONG size;          // the structure sent as request and data alike
  ULONG value_offset;  // the 32-bit value within it
  Target target;
  bool readable;
  bool writable;
  bool has_range;  // answers BASICSUPPORT with a stepping range
};

// Every table known, standard first.
std::vector<PropertyName> AllPropertyNames();
void AddPropertyNames(std::span<const PropertyName> names);

// By "name", "SET.NAME" or "{set-guid}:id" (any case); null when nothing matches.
const PropertyName* FindPropertyName(std::string_view text);
std::string FullName(const PropertyName& name);

}  // namespace ctl
