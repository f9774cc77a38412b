// The capture filter the page attaches to, reached through the user-mode door. Kept apart from the
// Win32 headers: the door's and COM's headers each define the common GUIDs.
#pragma once

#include <string>

namespace pagehost {

// Sends this process's door calls to a machine service; a Win32 error code.
unsigned long UseMachineService(const std::string& socket);

// The Nth video capture filter, opened; closed when this goes.
class CaptureFilter {
 public:
  explicit CaptureFilter(int index);
  ~CaptureFilter();
  CaptureFilter(const CaptureFilter&) = delete;
  CaptureFilter& operator=(const CaptureFilter&) = delete;

  unsigned long error() const { return error_; }  // ERROR_SUCCESS (0) when open
  void* handle() const { return handle_; }

 private:
  void* handle_ = nullptr;
  unsigned long error_ = 0;
};

}  // namespace pagehost
