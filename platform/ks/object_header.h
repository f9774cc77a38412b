// Every kernel-streaming object the minidriver sees (device, filter factory, filter, pin, stream
// pointer) is preceded by a small header naming its kind and the class-driver object that owns
// it, so that any public pointer leads back to its owner.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/ks/ks_objects.h"

namespace ksim::ks {

enum class ObjectKind : std::uint32_t { kDevice = 1, kFilterFactory, kFilter, kPin, kStreamPointer };

struct ObjectHeader {
  std::uint32_t magic;
  ObjectKind kind;
  void* owner;
};

constexpr std::uint32_t kObjectMagic = 0x4B534F42;  // "KSOB"

template <class Public>
struct Embedded {
  ObjectHeader header;
  Public object;
};

template <class Public>
void InitializeEmbedded(Embedded<Public>& embedded, ObjectKind kind, void* owner) {
  embedded.header = ObjectHeader{kObjectMagic, kind, owner};
  embedded.object = Public{};
}

// The header of a public object; a pointer that is no kernel-streaming object stops the machine.
ObjectHeader* HeaderOf(const void* object, const char* caller);

class DeviceImpl;
class FilterFactoryImpl;
class FilterImpl;
class PinImpl;
class StreamPointerImpl;

DeviceImpl* DeviceOf(const void* object, const char* caller);
FilterImpl* FilterOf(const void* object, const char* caller);
PinImpl* PinOf(const void* object, const char* caller);
StreamPointerImpl* StreamPointerOf(const void* object, const char* caller);

}  // namespace ksim::ks
