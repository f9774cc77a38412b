// Requests of the custom property set as an application sends them: a KSPROPERTY of the set and
// a value buffer, through the user-mode door.
#pragma once

#include <cstring>

#include "shared/custom_property_contract.h"
#include "tests/driver/ks/capture_dispatch_fixture.h"

namespace ks_dispatch_test {

// Copies the contract's set GUID field by field into a GUID, so every request carries exactly that
// set.
inline GUID CustomSet() {
  const auto& g = custom_property::kSetGuid;
  return GUID{g.Data1, g.Data2, g.Data3, {g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
                                          g.Data4[6], g.Data4[7]}};
}

// Packs each ULONG in host byte order at byte 4*i. A list of n words gives 4n bytes.
inline Bytes WordBytes(std::initializer_list<ULONG> words) {
  Bytes bytes(4 * words.size());
  std::size_t i = 0;
  for (ULONG w : words) std::memcpy(bytes.data() + 4 * i++, &w, 4);
  return bytes;
}

// Reads the word at byte offset 4*index. The buffer must hold at least 4*(index+1) bytes.
inline ULONG WordAt(const Bytes& bytes, std::size_t index = 0) {
  ULONG w = 0;
  std::memcpy(&w, bytes.data() + 4 * index, 4);
  return w;
}

class CustomPropertyTest : public CaptureDispatchTest {
 protected:
  // A complete line printed (without its '\n').
  static bool Logged(const std::string& line) {
    for (const std::string& l : ksim::DebugLog::Lines()) {
      if (l == line) return true;
    }
    return false;
  }
  // Text anywhere in what was printed, complete lines or not.
  static bool Printed(const std::string& text) {
    for (const std::string& l : ksim::DebugLog::Lines()) {
      if (l.find(text) != std::string::npos) return true;
    }
    return ksim::DebugLog::PendingText().find(text) != std::string::npos;
  }

  // An empty value goes down as a null buffer of length 0, so zero-length requests carry no
  // pointer. Without a returned pointer, the count goes to a local.
  HRESULT Request(HANDLE handle, ULONG id, ULONG flags, Bytes* value, ULONG* returned = nullptr) {
    KSPROPERTY request{CustomSet(), id, flags};
    ULONG ignored = 0;
    return KsSynchronousDeviceControl(handle, IOCTL_KS_PROPERTY, &request, sizeof request,
                                      value->empty() ? nullptr : value->data(), static_cast<ULONG>(value->size()),
                                      returned != nullptr ? returned : &ignored);
  }
  HRESULT Get(HANDLE handle, ULONG id, Bytes* value, ULONG* returned = nullptr) {
    return Request(handle, id, KSPROPERTY_TYPE_GET, value, returned);
  }
  // Takes the value by copy and passes the copy, so bytes the driver writes on a set never reach
  // the caller.
  HRESULT Set(HANDLE handle, ULONG id, Bytes value) { return Request(handle, id, KSPROPERTY_TYPE_SET, &value); }
  HRESULT SetWord(HANDLE handle, ULONG id, ULONG word) { return Set(handle, id, WordBytes({word})); }
  // The preset fills the buffer, so a test can tell whether the driver wrote the word. A failed
  // get is recorded with its id but still returns whatever the buffer holds.
  ULONG GetWord(HANDLE handle, ULONG id, ULONG preset = 0) {
    Bytes value = WordBytes({preset});
    EXPECT_EQ(Get(handle, id, &value), S_OK) << "id " << id;
    return WordAt(value);
  }
};

}  // namespace ks_dispatch_test
