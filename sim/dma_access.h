// A device's DMA is not a thread of the program: the card writes a buffer whenever its engine
// runs, and a driver that falls a frame behind reads a picture the card is overwriting (a torn
// frame on real hardware too). Under the thread sanitizer the copies the card makes are kept out
// of the race detector; the program's own threads stay checked against each other.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace sim {

// Marks the accesses made while it lives as the device's, not the thread's.
class DeviceAccessScope {
 public:
#if defined(__SANITIZE_THREAD__)
  DeviceAccessScope() {
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
  }
  ~DeviceAccessScope() {
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
  }
#else
  DeviceAccessScope() {}
  ~DeviceAccessScope() {}
#endif
  DeviceAccessScope(const DeviceAccessScope&) = delete;
  DeviceAccessScope& operator=(const DeviceAccessScope&) = delete;
};

}  // namespace sim
